; Quorviel v1.00/Alpha2
ECHO x$name$y /mail/x$name$y 5 5
PROTECT x$name$y $number$
ECHO A$NUMBER$B /mail/A$NUMBER$B 6 6
PROTECT A$NUMBER$B $number$
ECHO PLAIN /mail/PLAIN 7 7
PROTECT PLAIN $number$
