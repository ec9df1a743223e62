% Tags that would point a path elsewhere or split a setup line
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
LOG $DEFPATH$RUN.LOG
ECHO $NAME$ /mail/$NAME$ $NUMBER$
PROTECT $NAME$
