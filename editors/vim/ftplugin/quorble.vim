" Vim filetype plugin
" Language:    Quorble template source (quorble(5))
" Maintainer:  Quorble developers <quorble@example.org>

if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

let s:cpo_save = &cpo
set cpo&vim

" Comments are "/* ... */" alone: "//" begins a template named "/", and gq and o must never write
" one. They stand between templates only, which Vim cannot tell; the commands put them where the
" cursor is.
setlocal commentstring=/*\ %s\ */
setlocal comments=s1:/*,mb:*,ex:*/
setlocal formatoptions-=t formatoptions+=croql

let b:undo_ftplugin = "setlocal commentstring< comments< formatoptions<"

let &cpo = s:cpo_save
unlet s:cpo_save
