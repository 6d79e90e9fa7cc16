return "a settings file must return a table"
