" Vim compiler file
" Compiler:    quorble-check, the checker of Quorble template sources (quorble-check(1))
" Maintainer:  Quorble developers <quorble@example.org>
"
" :make checks the current file and fills the quickfix list with quorble-check's findings:
"   SOURCE:LINE:COLUMN: error: MESSAGE [KIND]    at a place in the line; COLUMN is a screen
"                                                column, tabs to every eighth, as %v reads it
"   SOURCE:LINE: warning: MESSAGE [KIND]         about a whole line
"   SOURCE: error: MESSAGE [KIND]                about the whole source (no line)
" Any other line (a source that cannot be read, say) is kept as a line of text.

if exists("current_compiler")
  finish
endif
let current_compiler = "quorble"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=quorble-check\ --\ %:S
CompilerSet errorformat=%f:%l:%v:\ %trror:\ %m,
      \%f:%l:%v:\ %tarning:\ %m,
      \%f:%l:\ %trror:\ %m,
      \%f:%l:\ %tarning:\ %m,
      \%f:\ %trror:\ %m,
      \%f:\ %tarning:\ %m

let &cpo = s:cpo_save
unlet s:cpo_save
