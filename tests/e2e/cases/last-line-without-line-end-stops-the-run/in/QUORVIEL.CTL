% A last line without a line end: a torn entry, which stops the run
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
ECHO $NAME$
PROTECT $NAME$
