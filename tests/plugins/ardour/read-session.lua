-- ardour7-lua read-session.lua FOLDER NAME
--
-- Reopens the session and prints, for each control input of the track's first
-- plug-in, one line: "port LABEL VALUE STATE" and then "TIME:VALUE" for each point of
-- its automation list. STATE is Off, Play or another automation state.

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
local session = load_session(arg[1], arg[2])
assert(session, "cannot open the session")

local states = {}
for _, s in ipairs({ "Off", "Manual", "Play", "Write", "Touch", "Latch" }) do
  if ARDOUR.AutoState[s] then states[ARDOUR.AutoState[s]] = s end
end

local processor = session:route_by_name("Take"):nth_plugin(0)
assert(not processor:isnil(), "no plug-in on the track")
local insert = processor:to_insert()
local plugin = insert:plugin(0)
print("active " .. tostring(processor:active()))

for i = 0, plugin:parameter_count() - 1 do
  local port = plugin:nth_parameter(i, true)
  if plugin:parameter_is_input(port) and plugin:parameter_is_control(port) then
    local ac = insert:to_automatable():automation_control(
      Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false)
    local line = "port " .. plugin:parameter_label(port) .. " " .. ARDOUR.LuaAPI.get_processor_param(processor, i, true)
                 .. " " .. (states[ac:automation_state()] or tostring(ac:automation_state()))
    for event in ac:alist():events():iter() do
      line = line .. " " .. event.when:samples() .. ":" .. event.value
    end
    print(line)
  end
end

close_session()
