; area control
