% Placeholders in any case; tags that hold placeholders
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
ECHO $name$ /mail/$Name$ $number$ $NuMbEr$
PROTECT $NAME$ $number$
