% QUORVIEL.CTL: the control file of the example node.
%
% It lies beside the program file. Every line is a keyword, one blank and a
% value; keywords may be written in any letter case, values keep theirs.
% Blanks around a value go, blanks inside it stay. A line whose first
% non-blank character is '%' is a comment, and so is an empty line.
% When a keyword appears twice the later line wins, with a warning. An
% absent keyword leaves its setting empty. A line that is no keyword line
% (a misspelt keyword, a tab in place of the blank) is a mistake, and so
% are a KNOWNAREAS value other than SKIP, a missing ECHO or PROTECT line
% while AREACONTROL is set, and a setup file or log that is one of the
% node's own files: a mistake stops every run, with exit status 1, before
% it reads or writes anything else. Each is told on the standard error
% stream as "quorviel: PATH:LINE: ...". After every edit, run
% "quorviel --check": it writes nothing and tells whether a run would start.
%
% A line ends with CR LF, CR or LF alone, so a file from a DOS, OS/2 or
% Unix editor reads the same; a UTF-8 byte-order mark at the start of the
% file is skipped.
%
% When the environment variable QUORVIEL_DIR names a directory, this file,
% QUORVIEL.TMP and START.NUMBER lie there instead, and $DEFPATH$ stands for
% that directory: one installed program then serves every node.

% The two setup files of the node's software that receive the entries of
% every new area. $DEFPATH$ stands for the node directory (with its
% trailing '/'), so the files lie there whatever directory a run starts in;
% a relative path without it is taken from the current directory of the
% run. A missing file is created with the header line
% "; Quorviel v1.00/Alpha2". Left out, a file's entries go to the standard
% output, and the run says so on the standard error stream.
AREACONTROL $DEFPATH$AREAS.CTL
MESSAGEAREAS $DEFPATH$MSGAREAS.CFG

% Areas the setup files already hold: with SKIP, a tag whose area has an
% entry (a NAME line inside AREABEGIN..AREAEND of MESSAGEAREAS, or an ECHO
% line of AREACONTROL) gets no second entry and no number, and the log says
% " Known area     : " and the tag. Without it every new tag of the list
% gets its entry. Set it when a tosser runs the program on every packet.
KNOWNAREAS SKIP

% The activity log: one time-stamped line per step of a run, appended.
% $DEFPATH$ stands for the node directory, as above. Without a LOG line no
% log is written.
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
