% QUORVIEL.CTL of a node whose tosser, crashmail, runs the program on
% every packet through quorviel-hook. It lies in the node directory that
% QUORVIEL_DIR names (/var/lib/quorviel/node), with QUORVIEL.TMP and
% START.NUMBER. $DEFPATH$ stands for that directory, so the setup files lie
% there although the tosser runs from its own directory.

AREACONTROL $DEFPATH$AREAS.CTL
MESSAGEAREAS $DEFPATH$MSGAREAS.CFG
LOG $DEFPATH$QUORVIEL.LOG

% Every packet of an area carries its tag, so without this every packet
% would add the area again under a new number: areas the two setup files
% already hold get no entry.
KNOWNAREAS SKIP

% crashmail keeps the messages of an area in a directory under
% /var/spool/ftn/msg (its DEFAULT area in crashmail.prefs); the hook makes
% /var/spool/ftn/msg/TAG, the path of the ECHO line, name that directory.
ECHO $NAME$ /var/spool/ftn/msg/$NAME$ $NUMBER$
PROTECT $NAME$ 2:100/1
PATH /var/spool/ftn/msg
ORIGIN A node that tosses with crashmail
FLAGS EM
ADDRESS 2:100/1
