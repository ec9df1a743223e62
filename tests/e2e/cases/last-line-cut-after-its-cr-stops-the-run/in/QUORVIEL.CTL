% A last line cut after its CR: a torn entry, which stops the run
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
ECHO $NAME$
PROTECT $NAME$
