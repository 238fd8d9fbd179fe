-- Run by ardour_host_test.py through ardourN-lua after ardour_record.lua and after the test has put
-- the pedal's quality choices into the session file: reopens the session and exports the recorded
-- region through the pedal, offline (freewheeling), as 32-bit float WAV without dither.

local bundleFolder = os.getenv ("CINDERHAUL_BUNDLE_FOLDER")
local sessionFolder = os.getenv ("CINDERHAUL_SESSION_FOLDER")
local sessionName = os.getenv ("CINDERHAUL_SESSION_NAME")
local exportFolder = os.getenv ("CINDERHAUL_EXPORT_FOLDER")
local exportPreset = os.getenv ("CINDERHAUL_EXPORT_PRESET")

local function result (key, ...)
	print ("RESULT " .. key .. " " .. table.concat ({ ... }, " "))
end

ARDOUR.config ():set_plugin_path_vst3 (bundleFolder)
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (load_session (sessionFolder, sessionName), "the session did not open")

local track = Session:route_by_name ("Pedal"):to_track ()
local pedal = track:nth_plugin (0)
assert (not pedal:isnil (), "the track came back without its plug-in")
result ("latency", pedal:signal_latency ())
result ("block", Session:get_block_size ())
result ("preroll", ARDOUR.config ():get_export_preroll ())

-- Only the recording reaches the pedal, and the region plays as recorded: no fades at its ends.
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
local last = 0
for region in track:playlist ():region_list ():iter () do
	local audio = region:to_audioregion ()
	audio:set_fade_in_active (false)
	audio:set_fade_out_active (false)
	last = math.max (last, region:position ():samples () + region:length ():samples ())
end

local export = Session:simple_export ()
export:set_name ("pedal")
export:set_folder (exportFolder)
export:set_range (0, last)
assert (export:set_preset (exportPreset), "Ardour does not know the export preset")
result ("exported", tostring (export:run_export ()))
close_session ()
