-- Run by ardour_host_test.py through ardourN-lua before each of the tests' scripts, which it then
-- runs (CINDERHAUL_LUA_SCRIPT). Ardour reads its MIDI name files in a thread of its own at start,
-- and Ardour 8 aborts ("exception not rethrown") when a session opens or closes, or the program
-- ends, while that thread is still reading; so nothing starts until it is done.

local longestWaitSeconds = 90

local function midiNameLoaderRunning ()
	local stat = io.open ("/proc/self/stat")
	local pid = stat:read ("*n")
	stat:close ()
	local threads = io.popen ("cat /proc/" .. pid .. "/task/*/comm 2>/dev/null")
	local names = threads:read ("*a")
	threads:close ()
	return names:find ("MIDNAMLoader", 1, true) ~= nil
end

local waited = 0
while midiNameLoaderRunning () do
	assert (waited < longestWaitSeconds, "Ardour's MIDI name files took over " .. longestWaitSeconds .. " s to load")
	os.execute ("sleep 0.25")
	waited = waited + 0.25
end

dofile (os.getenv ("CINDERHAUL_LUA_SCRIPT"))
