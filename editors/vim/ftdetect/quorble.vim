" Quorble template sources: files named *.quorble, and files of any name whose first line is the
" comment "/* quorble */" (the way to mark a source kept under another name, such as NAME.txt,
" which would otherwise be plain text).
autocmd BufNewFile,BufRead *.quorble setfiletype quorble
autocmd BufNewFile,BufRead *
      \ if (&filetype ==# '' || &filetype ==# 'text') && getline(1) =~# '^\s*/\*\s*quorble\s*\*/\s*$'
      \ | setlocal filetype=quorble
      \ | endif
