local t = {}
return { value = t.missing.field }
