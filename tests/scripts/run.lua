-- Runs the tests of the shipped Lua scripts: `luajit tests/scripts/run.lua`, from the repository
-- root or any other folder. Sets the module path as the plugin does (the script folder first),
-- gives the scripts a reader of data files in place of the plugin's, runs MainEntry.lua, then every
-- case of the suites below. Exits with 1 when a case failed.

local root = (arg and arg[0] or ""):match("^(.-)tests[/\\]scripts[/\\]run%.lua$") or ""
package.path = root .. "scripts/Vellum-VR/?.lua;" .. root .. "tests/scripts/?.lua;" .. package.path
-- The plugin's reader of data files, as io.open and a read give it on this system, where paths
-- are bytes.
package.preload["vellum.files"] = function()
    return {
        read = function(path)
            local file, message, code = io.open(path, "rb")
            if not file then return nil, message, code end
            local content, readMessage, readCode = file:read("*a")
            file:close()
            if not content then return nil, path .. ": " .. tostring(readMessage), readCode end
            return content
        end,
    }
end
dofile(root .. "scripts/Vellum-VR/MainEntry.lua")

local harness = require("harness")
local context = { root = root }
local suites = { "paths_test", "settings_test", "defaults_test", "bounded_test", "fieldstore_test" }

local passed, failed = 0, 0
for _, suite in ipairs(suites) do
    for _, case in ipairs(require(suite)) do
        local name, run = case[1], case[2]
        local ok, message = pcall(run, context)
        harness.cleanup()
        if ok then
            passed = passed + 1
        else
            failed = failed + 1
            print(("FAIL %s: %s: %s"):format(suite, name, tostring(message)))
        end
    end
end
print(("%d passed, %d failed"):format(passed, failed))
os.exit(failed == 0 and 0 or 1)
