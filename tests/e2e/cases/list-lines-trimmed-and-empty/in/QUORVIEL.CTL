% A list left by an earlier run, with blanks and empty lines
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
LOG $DEFPATH$RUN.LOG
ECHO $NAME$ /mail/$NAME$ $NUMBER$
PROTECT $NAME$
FLAGS Z
