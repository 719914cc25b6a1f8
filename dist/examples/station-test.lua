-- End-of-line test of a 900 MHz reader with its antenna and a reference set of tags in
-- the field. Several readers at once, one report per reader:
--   qelm18 --port COM3 --port COM4 --script station-test.lua --report 'station-{port}.xml'

local EXPECTED_TAGS = 4   -- reference tags in the field
local MIN_READS = 3       -- per tag over the test
local MIN_SIGNAL = -65    -- average per tag

send("VERSION")
if not expect("VERSION VRX900", 2000) then
  check("reader answers", false, "no VERSION answer on " .. port)
  exit(1)
end

local tags, test = inventory(20)
check("inventory completed", test.failure == nil, test.failure)
check("all reference tags", #tags >= EXPECTED_TAGS, #tags .. " of " .. EXPECTED_TAGS)
for _, t in ipairs(tags) do
  check("reads " .. t.tag, t.reads >= MIN_READS, t.reads .. " reads")
  check("signal " .. t.tag, t.avg ~= nil and t.avg >= MIN_SIGNAL,
        t.avg and string.format("%.1f", t.avg) or "no signal")
end
print(string.format("read range: 80 %% after %d ms, 100 %% after %d ms", test.t80_ms, test.t100_ms))
