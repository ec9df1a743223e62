% QUORVIEL.CTL: the control file of the example node.
%
% It lies beside the program file. Every line is a keyword, one blank and a
% value; keywords may be written in any letter case, values keep theirs.
% Blanks around a value go, blanks inside it stay. A line whose first
% non-blank character is '%' is a comment, and so is an empty line.
% When a keyword appears twice the later line wins; an absent keyword
% leaves its setting empty. Unknown keywords are ignored without a word.
%
% Lines may end with CR LF, as DOS and OS/2 editors write them, with a CR
% alone or with an LF alone, as a Unix editor writes them.
%
% When the environment variable QUORVIEL_DIR names a directory, this file,
% QUORVIEL.TMP and START.NUMBER lie there instead, and $DEFPATH$ stands for
% that directory: one installed program then serves every node.

% The two setup files of the node's software that receive the entries of
% every new area. A relative path is taken from the current directory of
% the run, so start the program from the node directory. A missing file is
% created with the header line "; Quorviel v1.00/Alpha2".
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG

% Areas the setup files already hold: with SKIP, a tag whose area has an
% entry (a NAME line inside AREABEGIN..AREAEND of MESSAGEAREAS, or an ECHO
% line of AREACONTROL) gets no second entry and no number, and the log says
% " Known area     : " and the tag. Without it every new tag of the list
% gets its entry. Set it when a tosser runs the program on every packet.
KNOWNAREAS SKIP

% The activity log: one time-stamped line per step of a run, appended.
% $DEFPATH$ stands for the program's directory (with its trailing '/').
% Without a LOG line no log is written.
LOG $DEFPATH$QUORVIEL.LOG

% Templates of the two area-control lines, written after "ECHO " and
% "PROTECT ". $NAME$ becomes the area tag in both; $NUMBER$ becomes the
% area number in the ECHO line only (in PROTECT it stays as written).
ECHO $NAME$ /var/spool/ftn/msgbase/$NAME$ $NUMBER$
PROTECT $NAME$ 2:100/1

% The values of every new message area, the same for each area. An empty
% (absent) PATH, ORIGIN, RSEC1, RSEC2, WSEC1, WSEC2, SSEC1 or SSEC2 leaves
% its line out of the block; FLAGS and ADDRESS are always written.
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
