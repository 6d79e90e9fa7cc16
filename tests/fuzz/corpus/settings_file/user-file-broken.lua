return { a = 1 }
-- @user
return { a = }
