; Quorviel v1.00/Alpha2
ECHO SPACED.TAG /mail/SPACED.TAG 10
PROTECT SPACED.TAG
ECHO mixed.Case /mail/mixed.Case 11
PROTECT mixed.Case
ECHO NEW.ONE /mail/NEW.ONE 12
PROTECT NEW.ONE
