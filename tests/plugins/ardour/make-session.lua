-- ardour7-lua make-session.lua FOLDER NAME URI SECONDS [LABEL=VALUE]... [automate:LABEL=VALUE]
--
-- A new 48 kHz session on the dummy backend, whose capture ports give Gaussian white
-- noise: one stereo track records SECONDS of it, then gets the plug-in (URI) with each
-- LABEL=VALUE set on its control port, and the automate: port automated to one value
-- over the whole take, in Play. Saved twice: NAME with the plug-in active, "dry" with
-- it inactive, so that the two exports differ by the plug-in alone (the disk reader's
-- fades depend on what else is in the route, so a session without the plug-in is no
-- reference).

local folder, name, uri, seconds = arg[1], arg[2], arg[3], tonumber(arg[4])

-- A few process cycles, for a stop or an activation to take effect before the next step.
local function settle () ARDOUR.LuaAPI.usleep(300000) end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Gaussian White Noise")
backend:set_sample_rate(48000)

local session = create_session(folder, name, 48000)
assert(session, "cannot create the session")

local track = session:new_audio_track(2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
for c = 0, 1 do
  local port = track:input():audio(c)
  port:disconnect_all()
  assert(port:connect("system:capture_" .. (c + 1)) == 0, "cannot connect the track's input")
end

track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
session:maybe_enable_record(false)
session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
settle()
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
-- While stopped the track would pass the live noise to the plug-in, whose filters
-- would then start an export with a history.
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
assert(track:playlist():region_list():size() == 1, "nothing recorded")
local take = session:current_end_sample()

local processor = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
assert(not processor:isnil(), "plug-in not found: " .. uri)
assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "cannot insert the plug-in")

local insert = processor:to_insert()
local plugin = insert:plugin(0)
local controls = {} -- label -> { index among the controls, port index }
for i = 0, plugin:parameter_count() - 1 do
  local port = plugin:nth_parameter(i, true)
  if plugin:parameter_is_input(port) and plugin:parameter_is_control(port) then
    controls[plugin:parameter_label(port)] = { index = i, port = port }
  end
end

for i = 5, #arg do
  local automate = arg[i]:sub(1, 9) == "automate:"
  local label, value = (automate and arg[i]:sub(10) or arg[i]):match("^(%w+)=([-%d.]+)$")
  local control = controls[label]
  assert(control, "no control port in " .. arg[i])
  if automate then
    local ac = insert:to_automatable():automation_control(
      Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, control.port), false)
    assert(not ac:isnil(), "no automation for " .. label)
    ac:alist():add(Temporal.timepos_t(0), tonumber(value), false, false)
    ac:alist():add(Temporal.timepos_t(take), tonumber(value), false, false)
    ac:set_automation_state(ARDOUR.AutoState.Play)
  else
    assert(ARDOUR.LuaAPI.set_processor_param(processor, control.index, tonumber(value)), "cannot set " .. label)
  end
end

settle()
processor:deactivate()
settle()
session:save_state("dry", false, false, false, false, false)
processor:activate()
settle()
session:save_state("", false, false, false, false, false)
close_session()
print("made " .. take)
