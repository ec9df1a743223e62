% No setup paths: both files are the standard output
LOG $DEFPATH$RUN.LOG
ECHO $NAME$ $NUMBER$
PROTECT $NAME$
FLAGS Z
