-- Bring-up check of a 900 MHz reader: its model, its answer to a few commands, a short
-- inventory. Run it on the reader detection finds:
--   qelm18 --detect --script bring-up.lua --report bring-up.xml
-- or in the console window with "Run script…" (F5).

print("reader " .. tostring(model) .. " on " .. tostring(port))

send("VERSION")
local answer, word, version = expect("VERSION (\\S+) ([^;\\s]+)", 2000)
check("answers VERSION", answer ~= nil, answer or "no answer")
check("is a VRX900-15", word == "VRX900-15", word)
print("firmware " .. tostring(version))

for _, command in ipairs({ "GET_TEMPERATURE", "SHT_RH" }) do
  send(command)
  local a = expect(command, 2000)
  check("answers " .. command, a ~= nil, a or "no answer")
end

local tags, test = inventory(5)
print(string.format("%d cycles, %d tags, 90 %% read after %d ms", test.cycles, test.tags, test.t90_ms))
check("hears a tag", #tags > 0, #tags .. " tags")
