" Vim syntax file
" Language:    Quorble template source (quorble(5))
" Maintainer:  Quorble developers <quorble@example.org>
"
" The groups follow the reader step by step, so that what is coloured as a name, an alternative or
" skipped text is what quorble reads as such:
"
"   - At the top level there are only comments and names. A comment runs from "/*" to the next
"     "*/", and the star that opens it may close it ("/*/"). Any other character that is not a
"     blank begins a name, ":" and "{" too; a name runs up to a blank or a ":". A "/" before a name
"     becomes its first character, so "// remark" is a template named "/" (a trap, shown as
"     quorbleStrayName with the names that begin with ";", "|", "}" or "*").
"   - After the name, text up to the next ":", "|", "{" or ";" is skipped (the next definition's
"     name too, after a "//" remark line). ":" and "|" introduce an alternative, ";" ends the
"     definition, and "{" where an introducer must come first is an error; after an introducer,
"     "{" opens the alternative and another ":" or "|" is the error.
"   - An alternative runs from "{" to the first "}" that has no backslash before it; "/*" in it is
"     text. A reference is "$" and the longest run of ASCII letters and digits after it (at most
"     255 of them); a "$" before another "$" stays a plain "$".
"
" Each state is a group, and nextgroup= chains them as the reader goes, from the start of the
" file (the state of a line depends on everything before it).

if exists("b:current_syntax")
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

syntax case match
syntax sync fromstart

" The blanks of the format are the bytes 9 to 13 and 32 (a line feed ends a line here).

" A comment; its opening slashes are all part of it, since the reader drops the ones before the
" last.
syntax region quorbleComment start="/\+\ze\*" end="\*/" contains=quorbleTodo,@Spell
syntax keyword quorbleTodo contained TODO FIXME XXX

" Names. The last of these that matches at a place wins, so a stray name is one.
syntax match quorbleName "[^ \t\x0b\x0c\r/][^ \t\x0b\x0c\r:{]*"
      \ nextgroup=@quorbleAfterName skipwhite skipempty
syntax match quorbleStrayName "[;|}*][^ \t\x0b\x0c\r:{]*"
      \ nextgroup=@quorbleAfterName skipwhite skipempty
" The last "/" of a run that opens no comment begins a name: "/" alone before a blank or ":",
" else with the character after it (whatever it is) and the rest of the name.
syntax match quorbleStrayName "/*\zs/[*/]\@!\%([^ \t\x0b\x0c\r:][^ \t\x0b\x0c\r:{]*\)\="
      \ nextgroup=@quorbleAfterName skipwhite skipempty

" After a name or an alternative: an introducer, the end, text that is skipped, or a brace that
" comes too early.
syntax cluster quorbleAfterName
      \ contains=quorbleIntroducer,quorbleTerminator,quorbleSkipped,quorbleBraceError
syntax match quorbleSkipped "[^ \t:|{;]\+" contained nextgroup=@quorbleAfterName skipwhite skipempty
syntax match quorbleBraceError "{" contained

" After an introducer: the alternative, the end, text that is skipped, or a second introducer.
syntax match quorbleIntroducer "[:|]" contained nextgroup=@quorbleAfterIntroducer skipwhite skipempty
syntax cluster quorbleAfterIntroducer
      \ contains=quorbleAlternative,quorbleTerminator,quorbleSkippedBeforeBrace,quorbleIntroducerError
syntax match quorbleSkippedBeforeBrace "[^ \t:|{;]\+" contained
      \ nextgroup=@quorbleAfterIntroducer skipwhite skipempty
syntax match quorbleIntroducerError "[:|]" contained

syntax match quorbleTerminator ";" contained

" An alternative: its text as written, with its references.
syntax region quorbleAlternative matchgroup=quorbleBrace start="{" skip="\\}" end="}" contained
      \ contains=quorbleReference,quorbleDollar,quorbleEscapedBrace,@Spell
      \ nextgroup=@quorbleAfterName skipwhite skipempty
syntax match quorbleReference "\$[A-Za-z0-9]\{1,255}[A-Za-z0-9]\@!" contained
syntax match quorbleDollar "\$\ze\$" contained
syntax match quorbleEscapedBrace "\\}" contained

highlight default link quorbleComment Comment
highlight default link quorbleTodo Todo
highlight default link quorbleName Function
highlight default link quorbleStrayName Error
highlight default link quorbleSkipped Comment
highlight default link quorbleSkippedBeforeBrace quorbleSkipped
highlight default link quorbleIntroducer Delimiter
highlight default link quorbleTerminator Delimiter
highlight default link quorbleBrace Delimiter
highlight default link quorbleBraceError Error
highlight default link quorbleIntroducerError Error
highlight default link quorbleAlternative String
highlight default link quorbleReference Identifier
highlight default link quorbleDollar SpecialChar
highlight default link quorbleEscapedBrace SpecialChar

let b:current_syntax = "quorble"

let &cpo = s:cpo_save
unlet s:cpo_save
