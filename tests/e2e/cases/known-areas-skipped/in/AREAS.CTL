; Areas of this node
  echo   OLD.ECHO /mail/OLD.ECHO 1
PROTECT OLD.ECHO
ECHO fido.mixed /mail/fido.mixed 2
ECHOES OUTSIDE.BLOCK
