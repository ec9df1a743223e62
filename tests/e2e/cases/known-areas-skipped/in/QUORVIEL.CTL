% Areas the setup files already hold get no second entry
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
LOG $DEFPATH$RUN.LOG
ECHO $NAME$ /mail/$NAME$ $NUMBER$
PROTECT $NAME$
KNOWNAREAS skip
