; Quorviel v1.00/Alpha2
