% No templates, FLAGS and ADDRESS without a value, no optional value
AREACONTROL AREAS.CTL
MESSAGEAREAS MSGAREAS.CFG
ECHO 
FLAGS
ADDRESS    
