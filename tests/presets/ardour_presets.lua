-- Run by ardour_preset_test.py through ardour7-lua: puts the pedal on a track of a session on the
-- "None (Dummy)" backend, then looks up each label in CINDERHAUL_LABELS (separated by "|") in the
-- plug-in's preset list, the list Ardour's preset menu shows, and prints where Ardour found it.
-- Loading one (Plugin:load_preset) is left out: in ardour7-lua it never returns, stuck in Ardour's
-- restartComponent, which the plug-in calls once its controller has taken the new state.
-- Results go to stdout as "RESULT <key> <values>" lines; Ardour's own chatter is ignored.

local bundleFolder = os.getenv ("CINDERHAUL_BUNDLE_FOLDER")
local sessionFolder = os.getenv ("CINDERHAUL_SESSION_FOLDER")
local labels = os.getenv ("CINDERHAUL_LABELS")

local function result (key, ...)
	print ("RESULT " .. key .. " " .. table.concat ({ ... }, " "))
end

ARDOUR.config ():set_plugin_path_vst3 (bundleFolder)
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Silence")
assert (create_session (sessionFolder, "presets", 48000), "no session")

local track = Session:new_audio_track (2, 2, nil, 1, "Pedal", -1, ARDOUR.TrackMode.Normal, true):front ()
local pedal = ARDOUR.LuaAPI.new_plugin (Session, "Caldrith Cinderhaul", ARDOUR.PluginType.VST3, "")
assert (not pedal:isnil (), "Ardour does not know the plug-in")
assert (track:add_processor_by_index (pedal, 0, nil, true) == 0, "the plug-in did not go on the track")
local plugin = pedal:to_insert ():plugin (0)

for label in string.gmatch (labels, "[^|]+") do
	local record = plugin:preset_by_label (label)
	if record == nil then
		result ("unlisted", label)
	else
		result ("listed", record.uri, "|", label)
	end
end

close_session ()
