-- Run by ardour_host_test.py through ardourN-lua: builds a session on the silent "None (Dummy)"
-- backend, puts the pedal on a track fed by the backend's sine, measures the track's output
-- level for a few settings, then sets every control away from its default and saves.
-- Results go to stdout as "RESULT <key> <values>" lines; Ardour's own chatter is ignored.

local bundleFolder = os.getenv ("CINDERHAUL_BUNDLE_FOLDER")
local sessionFolder = os.getenv ("CINDERHAUL_SESSION_FOLDER")
local sessionName = os.getenv ("CINDERHAUL_SESSION_NAME")
local savedValues = os.getenv ("CINDERHAUL_SAVED_VALUES")

local settleMicroseconds = 300000 -- controls glide for up to 60 ms; meters need a few cycles

local function result (key, ...)
	print ("RESULT " .. key .. " " .. table.concat ({ ... }, " "))
end

ARDOUR.config ():set_plugin_path_vst3 (bundleFolder)
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Sine Wave")
assert (create_session (sessionFolder, sessionName, 48000), "no session")

local track = Session:new_audio_track (2, 2, nil, 1, "Pedal", -1, ARDOUR.TrackMode.Normal, true):front ()
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local pedal = ARDOUR.LuaAPI.new_plugin (Session, "Caldrith Cinderhaul", ARDOUR.PluginType.VST3, "")
assert (not pedal:isnil (), "Ardour does not know the plug-in")
assert (track:add_processor_by_index (pedal, 0, nil, true) == 0, "the plug-in did not go on the track")

local plugin = pedal:to_insert ():plugin (0)
result ("identity", plugin:name (), "|", plugin:maker ())
result ("latency", pedal:signal_latency ())
for index = 0, plugin:parameter_count () - 1 do
	result ("parameter", index, plugin:parameter_label (index), (ARDOUR.LuaAPI.get_processor_param (pedal, index, true)))
end

-- Peak of both output channels (dBFS) over a fresh stretch of audio.
local function measure (label)
	ARDOUR.LuaAPI.usleep (settleMicroseconds)
	track:peak_meter ():reset_max ()
	ARDOUR.LuaAPI.usleep (settleMicroseconds)
	result ("level", label,
		track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterMaxPeak),
		track:peak_meter ():meter_level (1, ARDOUR.MeterType.MeterMaxPeak))
end

local volume, active = 4, 6
track:set_meter_point (ARDOUR.MeterPoint.MeterInput)
measure ("input")
track:set_meter_point (ARDOUR.MeterPoint.MeterPostFader)

for _, setting in ipairs ({ { "volume-half", volume, 0.5 }, { "volume-zero", volume, 0.0 },
                            { "volume-full", volume, 1.0 }, { "switched-out", active, 0.0 } }) do
	ARDOUR.LuaAPI.set_processor_param (pedal, setting[2], setting[3])
	measure (setting[1])
end

local index = 0
for value in string.gmatch (savedValues, "%S+") do
	ARDOUR.LuaAPI.set_processor_param (pedal, index, tonumber (value))
	index = index + 1
end
ARDOUR.LuaAPI.usleep (settleMicroseconds)

result ("saved", Session:save_state ("", false, false, false, false, false))
close_session ()
