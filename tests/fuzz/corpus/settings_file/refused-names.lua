os.execute("echo no")
return { x = io.open("settings") }
