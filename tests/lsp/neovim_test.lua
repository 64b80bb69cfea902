-- Neovim's own client (0.7: vim.lsp.start_client) with quorble-lsp on a grammar with three
-- mistakes: the diagnostics it receives, go to definition, completion after "$", a rename.
-- Run by neovim_test.sh, which gives the server and the grammar in QUORBLE_LSP and
-- QUORBLE_GRAMMAR; writes what fails and quits with status 1, else status 0.
local failures = 0
local function check(what, ok, detail)
  if not ok then
    failures = failures + 1
    io.stdout:write("FAILED: " .. what .. (detail and (": " .. detail) or "") .. "\n")
  end
end
local function line(n) return vim.api.nvim_buf_get_lines(0, n - 1, n, false)[1] end

vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("QUORBLE_GRAMMAR")))
local client_id = vim.lsp.start_client({
  name = "quorble-lsp",
  cmd = { os.getenv("QUORBLE_LSP") },
  root_dir = vim.fn.fnamemodify(os.getenv("QUORBLE_GRAMMAR"), ":h"),
})
check("the client starts", client_id ~= nil)
vim.lsp.buf_attach_client(0, client_id)

-- Diagnostics: the quick ones at once, the survey's after; the same three findings.
local function diagnostics()
  local found = {}
  for _, d in ipairs(vim.diagnostic.get(0)) do
    local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
    table.insert(found, string.format("%d:%d:%s", d.lnum + 1, d.col + 1, tostring(code)))
  end
  table.sort(found)
  return table.concat(found, " ")
end
local expected = "2:34:undefined-name 4:23:undefined-name 5:1:unused"
vim.wait(10000, function() return diagnostics() == expected end, 20)
check("the diagnostics", diagnostics() == expected, diagnostics())

-- Go to definition from "$animal" on line 2: the cursor lands on the template's name.
vim.api.nvim_win_set_cursor(0, { 2, 15 })
vim.lsp.buf.definition()
vim.wait(5000, function() return vim.api.nvim_win_get_cursor(0)[1] == 3 end, 20)
local cursor = vim.api.nvim_win_get_cursor(0)
check("go to definition", cursor[1] == 3 and cursor[2] == 0, vim.inspect(cursor))

-- Completion right after the "$" of "$animal".
vim.api.nvim_win_set_cursor(0, { 2, 13 })
local answers = vim.lsp.buf_request_sync(0, "textDocument/completion",
  vim.lsp.util.make_position_params(), 5000) or {}
local labels = {}
for _, answer in pairs(answers) do
  local result = answer.result or {}
  for _, item in ipairs(result.items or result) do table.insert(labels, item.label) end
end
check("completion after $", table.concat(labels, " ") == "story animal verb unused",
  table.concat(labels, " "))

-- Rename animal to beast from a reference: the definition and both references change.
vim.api.nvim_win_set_cursor(0, { 3, 33 })
vim.lsp.buf.rename("beast")
vim.wait(5000, function() return vim.startswith(line(3), "beast:") end, 20)
check("rename: the definition", line(3) == "beast: {fox} | {owl} | {marsh $beast};", line(3))
check("rename: the references", line(2) == "story: {The $beast $verb.} | {A $animle once $verb.};",
  line(2))
-- The renamed buffer is checked again: "$animle" now stands a column further left.
local renamed = "2:33:undefined-name 4:23:undefined-name 5:1:unused"
vim.wait(5000, function() return diagnostics() == renamed end, 20)
check("the renamed source is checked", diagnostics() == renamed, diagnostics())

vim.lsp.stop_client(client_id)
if failures > 0 then vim.cmd("cquit 1") end
io.stdout:write("Neovim: diagnostics, definition, completion and rename as expected\n")
vim.cmd("qall!")
