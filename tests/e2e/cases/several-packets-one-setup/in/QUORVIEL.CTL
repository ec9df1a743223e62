% Three packets from an inbound: one list, one setup phase, one report
AREACONTROL ECHOES.TXT
MESSAGEAREAS BOARDS.TXT
LOG $DEFPATH$RUN.LOG
ECHO $NAME$ /mail/$NAME$ $NUMBER$
PROTECT $NAME$
FLAGS Z
ADDRESS 2:100/1
