% Setup files ending in an end-of-file mark
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
ECHO $NAME$
PROTECT $NAME$
