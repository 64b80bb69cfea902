" The Vim files of editors/vim, in Vim or Neovim started with no configuration of its own and the
" tree's files first on the runtimepath: the syntax groups at the places where the reader's rules
" decide, the filetype detection, the comment settings, and :compiler quorble with :make, both
" against lines of quorble-check's three forms and against quorble-check itself.
" Run by vim_test.sh, which gives the paths in the environment:
"   QUORBLE_SOURCE_DIR   the source tree
"   QUORBLE_CHECK        the quorble-check program
"   QUORBLE_WORK         an empty folder for the files of the test
"   QUORBLE_RESULT       where the failures are written, one a line (nothing when all pass)
set nocompatible
let &runtimepath = $QUORBLE_SOURCE_DIR . '/editors/vim,' . &runtimepath
filetype plugin on
syntax on
set shortmess+=A noswapfile nomore
let s:work = $QUORBLE_WORK
execute 'cd ' . fnameescape(s:work)

" The name of the syntax group at line, column.
function s:GroupAt(line, column) abort
  return synIDattr(synID(a:line, a:column, 1), 'name')
endfunction

" A buffer of the lines, in a file of that name, with the filetype its detection gives.
function s:Open(name, lines) abort
  let path = s:work . '/' . a:name
  call writefile(a:lines, path)
  execute 'edit! ' . fnameescape(path)
  return path
endfunction

" Where pattern first matches in the buffer, or [0, 0].
function s:Find(pattern) abort
  call cursor(1, 1)
  return searchpos(a:pattern, 'cW')
endfunction

" Each case is [pattern, group]: the group at the place the pattern's match begins (\zs sets it).
function s:ExpectGroups(what, cases) abort
  for [pattern, group] in a:cases
    let [line, column] = s:Find(pattern)
    if line == 0
      call assert_report(a:what . ': no match for ' . string(pattern))
      continue
    endif
    call assert_equal(group, s:GroupAt(line, column),
          \ a:what . ': the group at ' . string(pattern) . ' (' . line . ':' . column . ')')
  endfor
endfunction

" Every place of the buffer whose group is highlighted as Error, as LINE:COLUMN:GROUP.
function s:ErrorPlaces() abort
  let places = []
  for line in range(1, line('$'))
    for column in range(1, max([1, col([line, '$']) - 1]))
      let id = synID(line, column, 1)
      if id != 0 && synIDattr(synIDtrans(id), 'name') ==# 'Error'
        call add(places, line . ':' . column . ':' . synIDattr(id, 'name'))
        break
      endif
    endfor
  endfor
  return places
endfunction

function s:TestSyntaxOnTheReadersRules() abort
  call s:Open('rules.quorble', [
        \ '/* a comment, with // and { and $x in it */',
        \ 'story: {I saw $animal, $$price, $ab_c and $n5x \} a /* b */ $ c} ignored | {b};',
        \ '// a remark line',
        \ 'lost: {swallowed};',
        \ '/*/ n: {x};;',
        \ 'kept: {x};',
        \ 'e;',
        \ '  : {y};',
        \ 'multi',
        \ '  :',
        \ '    {a',
        \ 'b $inside}',
        \ '  | {c};',
        \ '//* slashes before a comment */',
        \ 'early {brace};'])
  call assert_equal('quorble', &filetype, 'the filetype of a .quorble file')
  call s:ExpectGroups('rules', [
        \ ['^/\*', 'quorbleComment'],
        \ ['// and {', 'quorbleComment'],
        \ ['^story', 'quorbleName'],
        \ ['^story\zs:', 'quorbleIntroducer'],
        \ ['^story: \zs{', 'quorbleBrace'],
        \ ['{\zsI saw', 'quorbleAlternative'],
        \ ['\$animal', 'quorbleReference'],
        \ ['\$animal\zs,', 'quorbleAlternative'],
        \ ['\$\ze\$price', 'quorbleDollar'],
        \ ['\$\zs\$price', 'quorbleReference'],
        \ ['\$n5x', 'quorbleReference'],
        \ ['\$ab', 'quorbleReference'],
        \ ['\$ab\zs_c', 'quorbleAlternative'],
        \ ['\\}', 'quorbleEscapedBrace'],
        \ ['/\* b', 'quorbleAlternative'],
        \ ['\$ c', 'quorbleAlternative'],
        \ [' c\zs}', 'quorbleBrace'],
        \ ['ignored', 'quorbleSkipped'],
        \ ['ignored \zs|', 'quorbleIntroducer'],
        \ ['{b}\zs;', 'quorbleTerminator'],
        \ ['^/\zs/ a remark', 'quorbleStrayName'],
        \ ['a remark', 'quorbleSkipped'],
        \ ['^lost', 'quorbleSkipped'],
        \ ['{\zsswallowed', 'quorbleAlternative'],
        \ ['^/\*/', 'quorbleComment'],
        \ ['^/\*/ \zsn', 'quorbleName'],
        \ ['{x};\zs;', 'quorbleStrayName'],
        \ ['^kept', 'quorbleSkipped'],
        \ ['^e;', 'quorbleName'],
        \ ['^e\zs;', 'quorbleName'],
        \ ['^  \zs: {y}', 'quorbleIntroducer'],
        \ ['^multi', 'quorbleName'],
        \ ['^b \$inside', 'quorbleAlternative'],
        \ ['\$inside', 'quorbleReference'],
        \ ['^  \zs| {c}', 'quorbleIntroducer'],
        \ ['{c}\zs;', 'quorbleTerminator'],
        \ ['^early \zs{', 'quorbleBraceError'],
        \ ['^//\*', 'quorbleComment'],
        \ ])
  " The reader stops at its first error; so does the highlighting of that definition.
  call s:Open('twice.quorble', ['twice: | {x};'])
  call s:ExpectGroups('an introducer twice', [['^twice: \zs|', 'quorbleIntroducerError']])
  " Comments do not nest: the first "*/" ends one.
  call s:Open('nested.quorble', ['/* outer /* inner */ after: {x};'])
  call s:ExpectGroups('nested comments', [['inner', 'quorbleComment'], ['after', 'quorbleName']])
  " A name of 255 letters after "$" is a reference; one more is never looked up.
  call s:Open('long.quorble', ['t: {$' . repeat('a', 255) . ' $' . repeat('b', 256) . '};'])
  call s:ExpectGroups('long names', [
        \ ['\$a', 'quorbleReference'],
        \ ['\$b', 'quorbleAlternative']])
endfunction

" Every example loads the syntax without an error, begins with a comment and a name, and shows
" nothing as an error, as quorble-check finds nothing in them.
function s:TestSyntaxOnTheExamples() abort
  let examples = glob($QUORBLE_SOURCE_DIR . '/examples/*.txt', 0, 1)
  call assert_notequal([], examples, 'the examples')
  for example in examples
    let v:errmsg = ''
    execute 'edit! ' . fnameescape(example)
    setlocal filetype=quorble
    let name = fnamemodify(example, ':t')
    call assert_equal('', v:errmsg, name . ': the syntax file loads without an error')
    call assert_equal('quorble', get(b:, 'current_syntax', ''), name . ': b:current_syntax')
    call assert_equal('quorbleComment', s:GroupAt(1, 1), name . ': the comment it opens with')
    let [line, column] = s:Find('^\ze[^ \t/]')
    call assert_equal('quorbleName', s:GroupAt(line, column), name . ': its first name')
    call assert_equal([], s:ErrorPlaces(), name . ': places shown as errors')
  endfor
endfunction

function s:TestFiletypeDetection() abort
  " [file name, first line, the filetype expected]
  let cases = [
        \ ['grammar.quorble', 'a: {b};', 'quorble'],
        \ ['old.txt', '/* quorble */', 'quorble'],
        \ ['spaced.txt', '  /*quorble   */  ', 'quorble'],
        \ ['plain.txt', '/* quorble: not the marker */', 'text'],
        \ ['noname', '/* quorble */', 'quorble'],
        \ ['second-line.txt', 'a: {b};', 'text'],
        \ ['code.c', '/* quorble */', 'c'],
        \ ]
  for [name, first, expected] in cases
    call s:Open(name, [first, '/* quorble */'])
    call assert_equal(expected, &filetype, 'the filetype of ' . name . ' beginning ' . string(first))
  endfor
endfunction

function s:TestCommentSettings() abort
  call s:Open('comments.quorble', ['a: {b};'])
  call assert_equal('/* %s */', &l:commentstring)
  call assert_equal('s1:/*,mb:*,ex:*/', &l:comments)
  call assert_false(&l:formatoptions =~# 't', 'text typed in an alternative is never wrapped')
endfunction

" The quickfix list, each entry as [file name, line, column, screen column?, type, text].
function s:QuickfixEntries() abort
  return map(getqflist(), '[v:val.bufnr ? fnamemodify(bufname(v:val.bufnr), ":t") : "", v:val.lnum, v:val.col,'
        \ . ' v:val.vcol, v:val.type, v:val.text]')
endfunction

" The errorformat on lines of every form quorble-check writes: with a column (counted on the
" screen, so a tab and a wide character before it count as they show), with a line only, about
" the whole source; and a line of another kind, which is kept as text.
function s:TestErrorformatReadsEveryForm() abort
  let source = s:Open('form.quorble', [
        \ "a:\t{ $x};",
        \ "b: {\u4e16\u754c $y};",
        \ 'c: {z};'])
  let fixture = s:work . '/findings'
  call writefile([
        \ 'form.quorble: error: the first template has no alternatives [empty-start]',
        \ 'form.quorble:1:11: warning: "$x" names no template [undefined-name]',
        \ 'form.quorble:2:10: warning: "$y" names no template [undefined-name]',
        \ 'form.quorble:3: warning: a line of its own [unused]',
        \ 'form.quorble:3:1: error: syntax error [syntax]',
        \ 'quorble-check: cannot open "gone.quorble": No such file or directory'], fixture)
  compiler quorble
  call assert_equal('quorble', get(b:, 'current_compiler', get(g:, 'current_compiler', '')))
  let &l:makeprg = 'cat ' . shellescape(fixture)
  silent make!
  call assert_equal([
        \ ['form.quorble', 0, 0, 0, 'e', 'the first template has no alternatives [empty-start]'],
        \ ['form.quorble', 1, 11, 1, 'w', '"$x" names no template [undefined-name]'],
        \ ['form.quorble', 2, 10, 1, 'w', '"$y" names no template [undefined-name]'],
        \ ['form.quorble', 3, 0, 0, 'w', 'a line of its own [unused]'],
        \ ['form.quorble', 3, 1, 1, 'e', 'syntax error [syntax]'],
        \ ['', 0, 0, 0, '',
        \  'quorble-check: cannot open "gone.quorble": No such file or directory']],
        \ s:QuickfixEntries())
  " Jumping to a screen column lands on the character there: the "$" after the tab, and the one
  " after two wide characters.
  for [entry, line, text] in [[2, 1, '$x'], [3, 2, '$y']]
    execute 'cc ' . entry
    call assert_equal([line, text], [line('.'), getline('.')[col('.') - 1 : col('.')]],
          \ 'the place of finding ' . entry)
  endfor
endfunction

" :make runs quorble-check on the file and lists its findings with their places.
function s:TestMakeRunsTheChecker() abort
  call s:Open('mistakes.quorble', [
        \ 'story: {I saw $anmial.} | {$animal};',
        \ "animal:\t{a fox $ here} | {an owl};",
        \ 'never: {used};'])
  compiler quorble
  let &l:makeprg = shellescape($QUORBLE_CHECK) . ' -- %:S'
  silent make!
  let output = systemlist(shellescape($QUORBLE_CHECK) . ' mistakes.quorble')
  let entries = s:QuickfixEntries()
  call assert_equal(len(output), len(entries), 'one entry for each line of ' . string(output))
  call assert_true(len(entries) >= 3, 'the three mistakes are found: ' . string(entries))
  for entry in entries
    call assert_equal('mistakes.quorble', entry[0], 'the file of ' . string(entry))
    call assert_true(entry[1] >= 1 && entry[1] <= 3, 'the line of ' . string(entry))
    call assert_equal('w', entry[4], 'the type of ' . string(entry))
  endfor
  " Each finding's line and column are those its line gives.
  for i in range(len(output))
    let place = matchlist(output[i], '^mistakes\.quorble:\(\d\+\):\(\d\+\): warning: ')
    call assert_notequal([], place, 'a finding with a line and a column: ' . output[i])
    if place != []
      call assert_equal([str2nr(place[1]), str2nr(place[2])], entries[i][1:2], output[i])
    endif
  endfor
  " A jump to each finding lands on what it is about: the misspelt reference, the "$" after a tab,
  " the name of the template never used. [a word of the message, the text at the cursor]
  for [word, text] in [['anmial', '$anmial'], ['lone-dollar', '$ here'], ['never', 'never:']]
    let found = filter(range(len(entries)), 'entries[v:val][5] =~# word')
    call assert_equal(1, len(found), 'one finding with ' . string(word) . ' in ' . string(entries))
    if len(found) == 1
      execute 'cc ' . (found[0] + 1)
      call assert_equal(text, getline('.')[col('.') - 1 : col('.') + len(text) - 2],
            \ 'where the finding with ' . string(word) . ' leads')
    endif
  endfor
endfunction

for s:test in ['s:TestSyntaxOnTheReadersRules', 's:TestSyntaxOnTheExamples',
      \ 's:TestFiletypeDetection', 's:TestCommentSettings', 's:TestErrorformatReadsEveryForm',
      \ 's:TestMakeRunsTheChecker']
  try
    call call(s:test, [])
  catch
    call assert_report(s:test . ': ' . v:exception . ' at ' . v:throwpoint)
  endtry
endfor
call writefile(v:errors, $QUORBLE_RESULT)
qall!
