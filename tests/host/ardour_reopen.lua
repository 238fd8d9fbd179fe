-- Run by ardour_host_test.py through ardourN-lua after ardour_play_and_save.lua: reopens the
-- saved session and reports the pedal's control values as Ardour restored them.

local bundleFolder = os.getenv ("CINDERHAUL_BUNDLE_FOLDER")
local sessionFolder = os.getenv ("CINDERHAUL_SESSION_FOLDER")
local sessionName = os.getenv ("CINDERHAUL_SESSION_NAME")

local function result (key, ...)
	print ("RESULT " .. key .. " " .. table.concat ({ ... }, " "))
end

ARDOUR.config ():set_plugin_path_vst3 (bundleFolder)
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (load_session (sessionFolder, sessionName), "the session did not open")

local pedal = Session:route_by_name ("Pedal"):to_track ():nth_plugin (0)
assert (not pedal:isnil (), "the track came back without its plug-in")

local plugin = pedal:to_insert ():plugin (0)
result ("identity", plugin:name (), "|", plugin:maker ())
for index = 0, plugin:parameter_count () - 1 do
	result ("parameter", index, plugin:parameter_label (index), (ARDOUR.LuaAPI.get_processor_param (pedal, index, true)))
end

close_session ()
