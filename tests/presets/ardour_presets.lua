-- Run by ardour_preset_test.py through Ardour's headless Lua session host: puts the pedal, in the
-- format CINDERHAUL_FORMAT ("VST3" or "LV2") and known to Ardour as CINDERHAUL_PLUGIN, on a track of
-- a session on the "None (Dummy)" backend; reports its controls as Ardour shows them before any
-- load, then picks each label in CINDERHAUL_LABELS (separated by "|") from the plug-in's preset
-- list, the list Ardour's preset menu shows, loads it (Plugin:load_preset, what the menu calls) and
-- reports the controls again.
-- Results go to stdout as "RESULT <key> <values>" lines; Ardour's own chatter is ignored. A line
-- "RESULT controls <when> | <label>=<value> ..." holds every input control Ardour shows.

local bundleFolder = os.getenv ("CINDERHAUL_BUNDLE_FOLDER")
local sessionFolder = os.getenv ("CINDERHAUL_SESSION_FOLDER")
local labels = os.getenv ("CINDERHAUL_LABELS")
local format = os.getenv ("CINDERHAUL_FORMAT")
local pluginName = os.getenv ("CINDERHAUL_PLUGIN")

local settleMicroseconds = 300000 -- a VST3 plug-in tells Ardour of the new values from its message loop

local function result (key, ...)
	print ("RESULT " .. key .. " " .. table.concat ({ ... }, " "))
end

ARDOUR.config ():set_plugin_path_vst3 (bundleFolder)
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Silence")
assert (create_session (sessionFolder, "presets", 48000), "no session")

local track = Session:new_audio_track (2, 2, nil, 1, "Pedal", -1, ARDOUR.TrackMode.Normal, true):front ()
local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local pedal = ARDOUR.LuaAPI.new_plugin (Session, pluginName, kind, "")
assert (not pedal:isnil (), "Ardour does not know the plug-in")
assert (track:add_processor_by_index (pedal, 0, nil, true) == 0, "the plug-in did not go on the track")
local plugin = pedal:to_insert ():plugin (0)

local function reportControls (when)
	local shown = {}
	for n = 0, plugin:parameter_count () - 1 do
		local id, refs = plugin:nth_parameter (n, true)
		if refs[2] and plugin:parameter_is_input (id) and plugin:parameter_is_control (id) then
			local value = ARDOUR.LuaAPI.get_processor_param (pedal, n, true)
			table.insert (shown, plugin:parameter_label (id):gsub ("[ =|]", "_") .. "=" .. tostring (value))
		end
	end
	result ("controls", when, "|", table.concat (shown, " "))
end

ARDOUR.LuaAPI.usleep (settleMicroseconds)
reportControls ("before-any-load")

for label in string.gmatch (labels, "[^|]+") do
	local record = plugin:preset_by_label (label)
	if record == nil then
		result ("unlisted", label)
	else
		result ("listed", record.uri, "|", label)
		result ("load", tostring (plugin:load_preset (record)), "|", label)
		ARDOUR.LuaAPI.usleep (settleMicroseconds)
		reportControls (label)
	end
end

close_session ()
