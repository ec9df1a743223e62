% The message-area setup file has the read-only attribute
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
ECHO $NAME$ $NUMBER$
PROTECT $NAME$
FLAGS XY
