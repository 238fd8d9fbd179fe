-- Run by ardour_host_test.py through ardourN-lua: builds a session on the "None (Dummy)" backend with
-- the pedal on a stereo track, records a stretch of the backend's sine sweep onto the track, and
-- saves. The recording is what an export later plays through the pedal.

local bundleFolder = os.getenv ("CINDERHAUL_BUNDLE_FOLDER")
local sessionFolder = os.getenv ("CINDERHAUL_SESSION_FOLDER")
local sessionName = os.getenv ("CINDERHAUL_SESSION_NAME")
local recordMicroseconds = 1500000

local function result (key, ...)
	print ("RESULT " .. key .. " " .. table.concat ({ ... }, " "))
end

ARDOUR.config ():set_plugin_path_vst3 (bundleFolder)
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Sine Sweep")
assert (create_session (sessionFolder, sessionName, 48000), "no session")

local track = Session:new_audio_track (2, 2, nil, 1, "Pedal", -1, ARDOUR.TrackMode.Normal, true):front ()
local pedal = ARDOUR.LuaAPI.new_plugin (Session, "Caldrith Cinderhaul", ARDOUR.PluginType.VST3, "")
assert (not pedal:isnil (), "Ardour does not know the plug-in")
assert (track:add_processor_by_index (pedal, 0, nil, true) == 0, "the plug-in did not go on the track")

track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (recordMicroseconds)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

for region in track:playlist ():region_list ():iter () do
	result ("region", region:position ():samples (), region:length ():samples ())
end
result ("saved", Session:save_state ("", false, false, false, false, false))
close_session ()
