% QUORVIEL.CTL of a node whose mailer, binkd, runs the program through
% quorviel-binkd on every packet and bundle it receives. It lies in the node
% directory that QUORVIEL_DIR names (/var/lib/quorviel/node), with
% QUORVIEL.TMP and START.NUMBER. $DEFPATH$ stands for that directory, so
% the setup files lie there although binkd runs the hook from its own
% directory.

AREACONTROL $DEFPATH$AREAS.CTL
MESSAGEAREAS $DEFPATH$MSGAREAS.CFG
LOG $DEFPATH$QUORVIEL.LOG

% A mailer's hook sees the same areas again and again: every later packet
% of an area carries its tag, and one packet may be handed over twice (a
% session retried, two masks matching one name). Without this each of them
% would add the area again under a new number: areas the two setup files
% already hold get no entry.
KNOWNAREAS SKIP

% The tosser keeps the messages of an area in a directory under
% /var/spool/ftn/msg.
ECHO $NAME$ /var/spool/ftn/msg/$NAME$ $NUMBER$
PROTECT $NAME$ 2:100/1
PATH /var/spool/ftn/msg
ORIGIN A node that takes its mail with binkd
FLAGS EM
ADDRESS 2:100/1
