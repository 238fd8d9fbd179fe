-- Run by ardour_window_test.py through ardourN-lua: a session on the silent "None (Dummy)" backend
-- with the pedal in each format on a track of its own, "Pedal VST3" then "Pedal LV2", saved for
-- Ardour's own window to open.

local bundleFolder = os.getenv ("CINDERHAUL_BUNDLE_FOLDER")
local sessionFolder = os.getenv ("CINDERHAUL_SESSION_FOLDER")
local lv2Uri = os.getenv ("CINDERHAUL_LV2_URI")

ARDOUR.config ():set_plugin_path_vst3 (bundleFolder)
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Silence")
assert (create_session (sessionFolder, "pedals", 48000), "no session")

for _, format in ipairs ({ { "VST3", "Caldrith Cinderhaul", ARDOUR.PluginType.VST3 }, { "LV2", lv2Uri, ARDOUR.PluginType.LV2 } }) do
	local track = Session:new_audio_track (2, 2, nil, 1, "Pedal " .. format[1], -1, ARDOUR.TrackMode.Normal, true):front ()
	local pedal = ARDOUR.LuaAPI.new_plugin (Session, format[2], format[3], "")
	assert (not pedal:isnil (), "Ardour does not know the " .. format[1] .. " plug-in")
	assert (track:add_processor_by_index (pedal, 0, nil, true) == 0, "the plug-in did not go on the track")
end

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("RESULT made")
