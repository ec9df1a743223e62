% No templates: with AREACONTROL set, a mistake that stops the run
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
ECHO 
FLAGS
ADDRESS    
