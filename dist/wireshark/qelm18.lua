-- qelm18 and veldor on the wire, on top of Wireshark's RTAC serial frames (link type 250) of
-- the captures both tools write (--capture). Load it with
--   wireshark -X lua_script:/usr/share/qelm18-veldor/wireshark/qelm18.lua capture.pcapng
-- Written bytes are one command line per packet: address byte, ":", 8-digit line number, blank,
-- command text, and for the service tool a blank and an 8-wide checksum, then ";". Read bytes
-- are as the port gave them: the answers (":" ... ";") and data block headers (">" and a
-- 32-bit little-endian word count) that lie whole in the packet are shown.

local p = Proto("qelm18", "qelm18/veldor serial line")

local f_address = ProtoField.uint8("qelm18.address", "Address", base.HEX)
local f_number = ProtoField.string("qelm18.number", "Line number")
local f_command = ProtoField.string("qelm18.command", "Command")
local f_checksum = ProtoField.uint16("qelm18.checksum", "Checksum", base.DEC)
local f_checksum_status = ProtoField.string("qelm18.checksum.status", "Checksum status")
local f_answer = ProtoField.string("qelm18.answer", "Answer")
local f_item = ProtoField.string("qelm18.item", "Item")
local f_block_words = ProtoField.uint32("qelm18.block.words", "Data block words", base.DEC)
p.fields = { f_address, f_number, f_command, f_checksum, f_checksum_status, f_answer, f_item, f_block_words }

local e_bad_checksum = ProtoExpert.new("qelm18.checksum.bad", "Checksum does not match the frame",
    expert.group.CHECKSUM, expert.severity.WARN)
p.experts = { e_bad_checksum }

local rtac_event = Field.new("rtacser.eventtype")
local RTAC_HEADER = 12

local function byte_sum(s)
    local sum = 0
    for i = 1, #s do sum = sum + s:byte(i) end
    return sum % 65536
end

-- A command line the program wrote.
local function dissect_command(tvb, s, tree, pinfo)
    if #s < 12 or s:sub(2, 2) ~= ":" or not s:sub(3, 10):match("^%d%d%d%d%d%d%d%d$") or s:sub(-1) ~= ";" then
        return
    end
    local t = tree
    t:add(f_address, tvb(0, 1))
    t:add(f_number, tvb(2, 8))
    local body = s:sub(12, -2) -- after the blank, before ";"
    local text_len = #body
    -- The service tool's lines end in a blank and an 8-wide checksum of "number blank text".
    local sum = body:match(" ([ %d][ %d][ %d][ %d][ %d][ %d][ %d]%d)$")
    if sum and sum:match("^ *%d+$") then
        text_len = #body - 9
        local expected = byte_sum(s:sub(3, 11 + text_len))
        local got = tonumber(sum)
        local ci = t:add(f_checksum, tvb(11 + text_len + 1, 8), got)
        if got == expected then
            t:add(f_checksum_status, tvb(11 + text_len + 1, 8), "good")
        else
            t:add(f_checksum_status, tvb(11 + text_len + 1, 8), "bad")
            ci:add_proto_expert_info(e_bad_checksum, "Checksum " .. got .. ", the frame sums to " .. expected)
        end
    end
    if text_len > 0 then
        t:add(f_command, tvb(11, text_len))
    end
    pinfo.cols.info:set(">> " .. body:sub(1, text_len))
end

-- Answers and data block headers that lie whole in what was read.
local function dissect_read(tvb, s, tree, pinfo)
    local i = 1
    local info = {}
    while i <= #s do
        local c = s:sub(i, i)
        if c == ":" then
            local e = s:find(";", i + 1, true)
            if not e then break end
            local t = tree:add(f_answer, tvb(RTAC_HEADER + i - 1, e - i + 1))
            local pos = i + 1
            for item in s:sub(i + 1, e - 1):gmatch("[^ ]+") do
                local at = s:find(item, pos, true)
                t:add(f_item, tvb(RTAC_HEADER + at - 1, #item))
                pos = at + #item
            end
            info[#info + 1] = s:sub(i, e)
            i = e + 1
        elseif c == ">" and i + 4 <= #s then
            local words = s:byte(i + 1) + s:byte(i + 2) * 256 + s:byte(i + 3) * 65536 + s:byte(i + 4) * 16777216
            tree:add_le(f_block_words, tvb(RTAC_HEADER + i, 4))
            info[#info + 1] = "data block of " .. words .. " words"
            -- The words follow; nothing after a header is taken as text.
            break
        else
            i = i + 1
        end
    end
    if #info > 0 then
        pinfo.cols.info:set("<< " .. table.concat(info, " "))
    end
end

function p.dissector(tvb, pinfo, tree)
    local ev = rtac_event()
    if not ev or tvb:len() <= RTAC_HEADER then
        return
    end
    local payload = tvb(RTAC_HEADER)
    local s = payload:raw()
    local sub = tree:add(p, payload)
    if ev.value == 1 then
        dissect_command(payload:tvb(), s, sub, pinfo)
    elseif ev.value == 2 then
        dissect_read(tvb, s, sub, pinfo)
    end
end

register_postdissector(p)
