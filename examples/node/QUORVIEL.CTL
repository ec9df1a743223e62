% Quorviel control file of the example node.
% A line is a keyword, one blank and its value; '%' starts a comment line.

% The two setup files of the node's software that receive the new areas.
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG

% The activity log; $DEFPATH$ stands for the program's directory.
LOG $DEFPATH$QUORVIEL.LOG

% Templates of the area-control lines: $NAME$ is the area tag, $NUMBER$ the
% area number (ECHO only).
ECHO $NAME$ /var/spool/ftn/msgbase/$NAME$ $NUMBER$
PROTECT $NAME$ 2:100/1

% The values of every new message area.
PATH /var/spool/ftn/msgbase
ORIGIN The example node, somewhere
RSEC1 10
RSEC2 20
WSEC1 10
WSEC2 20
SSEC1 100
SSEC2 100
FLAGS EM
ADDRESS 2:100/1
