;;; emacs_test.el --- Tests of quorble-mode  -*- lexical-binding: t; -*-

;; quorble-mode as a user gets it: byte-compiled without a warning and loaded from the .elc; the
;; mode chosen by a file's name or its first line; the faces at the places where the reader's
;; rules decide; the comment commands; Flymake through quorble-check.  Run by emacs_test.sh,
;; which gives in the environment QUORBLE_SOURCE_DIR (the source tree), QUORBLE_CHECK (the
;; quorble-check program) and QUORBLE_WORK (an empty folder for the test's files).

;;; Code:

(require 'ert)
(require 'cl-lib)
(require 'bytecomp)

(defvar quorble-test--work (file-name-as-directory (getenv "QUORBLE_WORK")))
(defvar quorble-test--source-dir (file-name-as-directory (getenv "QUORBLE_SOURCE_DIR")))

;; Compiled once, before any test: the mode under test is the compiled one.
(defvar quorble-test--compile-log
  (let* ((source (expand-file-name "editors/emacs/quorble-mode.el" quorble-test--source-dir))
         (copy (expand-file-name "quorble-mode.el" quorble-test--work))
         (byte-compile-error-on-warn t))
    (copy-file source copy t)
    (list :compiled (byte-compile-file copy)
          :log (if (get-buffer byte-compile-log-buffer)
                   (with-current-buffer byte-compile-log-buffer (buffer-string))
                 ""))))
;; The source itself when it does not compile, so that the other tests still run.
(load (expand-file-name (if (eq t (plist-get quorble-test--compile-log :compiled))
                            "quorble-mode.elc"
                          "quorble-mode.el")
                        quorble-test--work)
      nil t)

(defun quorble-test--open (name text)
  "A buffer visiting the file NAME of the test's folder, holding TEXT, in its mode."
  (let ((path (expand-file-name name quorble-test--work)))
    (with-temp-file path (insert text))
    (let ((buffer (find-file-noselect path t)))
      (with-current-buffer buffer
        (revert-buffer t t)
        (font-lock-ensure))
      buffer)))

(defun quorble-test--face-at (pattern)
  "The face where PATTERN's first match (its group 1, when it has one) begins."
  (save-excursion
    (goto-char (point-min))
    (if (re-search-forward pattern nil t)
        (get-text-property (or (match-beginning 1) (match-beginning 0)) 'face)
      (list 'no-match pattern))))

(defun quorble-test--faces (cases)
  "Each of CASES, (PATTERN FACE), with the face found in its place."
  (mapcar (lambda (case) (list (car case) (quorble-test--face-at (car case)))) cases))

(ert-deftest quorble-mode-byte-compiles-without-warnings ()
  (should (eq t (plist-get quorble-test--compile-log :compiled)))
  (should-not (string-match-p "[Ww]arning\\|[Ee]rror" (plist-get quorble-test--compile-log :log)))
  (should (string-suffix-p ".elc" (symbol-file 'quorble-mode))))

(ert-deftest quorble-mode-chosen-by-name-or-first-line ()
  ;; (file name, first line, the mode expected)
  (dolist (case '(("grammar.quorble" "a: {b};" quorble-mode)
                  ("old.txt" "/* quorble */" quorble-mode)
                  ("spaced.txt" "  /*quorble   */ " quorble-mode)
                  ("noname" "/* quorble */" quorble-mode)
                  ("plain.txt" "/* quorble: not the marker */" text-mode)
                  ("second.txt" "a: {b};" text-mode)
                  ("code.c" "/* quorble */" c-mode)))
    (with-current-buffer (quorble-test--open (nth 0 case) (concat (nth 1 case) "\n/* quorble */\n"))
      (should (equal (list (nth 0 case) (nth 2 case)) (list (nth 0 case) major-mode))))))

(ert-deftest quorble-mode-faces-follow-the-reader ()
  (with-current-buffer
      (quorble-test--open
       "rules.quorble"
       (concat "/* a comment, with // and { and $x in it */\n"
               "story: {I saw $animal, $$price, $ab_c and $n5x \\} a /* b */ $ c} ignored | {b};\n"
               "// a remark line\n"
               "lost: {swallowed};\n"
               "/*/ n: {x};;\n"
               "kept: {x};\n"
               "e;\n"
               "  : {y};\n"
               "multi\n  :\n    {a\nb $inside}\n  | {c};\n"
               "//* slashes before a comment */\n"
               "t: {$" (make-string 255 ?a) " $" (make-string 256 ?b) "};\n"
               "early {brace};\n"))
    (let ((cases
           '(("^/\\* a comment" font-lock-comment-delimiter-face)
             ("// and {" font-lock-comment-face)
             ("^story" quorble-name)
             ("^story\\(:\\)" quorble-delimiter)
             ("^story: \\({\\)" quorble-delimiter)
             ("{\\(I saw\\)" font-lock-string-face)
             ("\\$animal" quorble-reference)
             ("\\$animal\\(,\\)" font-lock-string-face)
             ("\\$\\$price" quorble-escape)
             ("\\$\\(\\$price\\)" quorble-reference)
             ("\\$ab" quorble-reference)
             ("\\$ab\\(_c\\)" font-lock-string-face)
             ("\\$n5x" quorble-reference)
             ("\\\\}" quorble-escape)
             ("/\\* b" font-lock-string-face)
             ("\\$ c" font-lock-string-face)
             (" c\\(}\\)" quorble-delimiter)
             ("ignored" quorble-skipped)
             ("ignored \\(|\\)" quorble-delimiter)
             ("{b}\\(;\\)" quorble-delimiter)
             ("^/\\(/\\) a remark" quorble-stray-name)
             ("a remark" quorble-skipped)
             ("^lost" quorble-skipped)
             ("{\\(swallowed\\)" font-lock-string-face)
             ("^/\\*/" font-lock-comment-delimiter-face)
             ("^/\\*/ \\(n\\)" quorble-name)
             ("{x};\\(;\\)" quorble-stray-name)
             ("^kept" quorble-skipped)
             ("^e\\(;\\)" quorble-name)
             ("^  \\(:\\) {y}" quorble-delimiter)
             ("^multi" quorble-name)
             ("^b \\$inside" font-lock-string-face)
             ("\\$inside" quorble-reference)
             ("^  \\(|\\) {c}" quorble-delimiter)
             ("^//\\*" font-lock-comment-face)
             ("slashes before" font-lock-comment-face)
             ("\\$a" quorble-reference)
             ("\\$b" font-lock-string-face)
             ("^early \\({\\)" quorble-error))))
      (should (equal cases (quorble-test--faces cases))))))

(ert-deftest quorble-mode-an-edit-changes-what-follows ()
  ;; A "//" remark line typed before a definition swallows its name, and taking it out gives the
  ;; name back.
  (with-current-buffer (quorble-test--open "edit.quorble" "a: {x};\nb: {y};\nc: {z};\n")
    (goto-char (point-min))
    (forward-line 1)
    (insert "// remark\n")
    (font-lock-ensure)
    (should (equal '(("^\\(b\\)" quorble-skipped) ("^\\(c\\)" quorble-name))
                   (quorble-test--faces '(("^\\(b\\)" x) ("^\\(c\\)" x)))))
    (delete-region (line-beginning-position 0) (line-beginning-position))
    (font-lock-ensure)
    (should (equal '(("^\\(b\\)" quorble-name) ("^\\(c\\)" quorble-name))
                   (quorble-test--faces '(("^\\(b\\)" x) ("^\\(c\\)" x)))))))

(ert-deftest quorble-mode-examples-show-no-mistake ()
  ;; The examples, in which quorble-check finds nothing: no part is shown as an error or a
  ;; stray name, and each opens with its comment and then a name.
  (let ((examples (directory-files (expand-file-name "examples" quorble-test--source-dir) t
                                   "\\.txt\\'")))
    (should examples)
    (dolist (example examples)
      (with-current-buffer (find-file-noselect example t)
        (quorble-mode)
        (font-lock-ensure)
        (let (wrong)
          (dotimes (i (1- (point-max)))
            (when (memq (get-text-property (1+ i) 'face) '(quorble-error quorble-stray-name))
              (push (1+ i) wrong)))
          (should (equal (list example nil) (list example wrong))))
        (should (eq 'font-lock-comment-delimiter-face (get-text-property 1 'face)))
        (goto-char (point-min))
        (re-search-forward "^[^ \t\n/]")
        (should (eq 'quorble-name (get-text-property (match-beginning 0) 'face)))
        (kill-buffer)))))

(ert-deftest quorble-mode-comments ()
  (with-current-buffer (quorble-test--open "comments.quorble" "a: {b /* not one */};\nc: {d};\n")
    (should (equal "/* " comment-start))
    ;; "/*" in an alternative is text; between templates it opens a comment.
    (goto-char (point-min))
    (search-forward "not one")
    (should-not (nth 4 (syntax-ppss)))
    (should (nth 3 (syntax-ppss)))
    (goto-char (point-min))
    (forward-line 1)
    (comment-region (point) (line-end-position))
    (should (equal "/* c: {d}; */" (buffer-substring (point) (line-end-position))))
    (search-forward "c:")
    (should (nth 4 (syntax-ppss)))
    (uncomment-region (line-beginning-position) (line-end-position))
    (should (equal "c: {d};" (buffer-substring (line-beginning-position) (line-end-position))))))

(defun quorble-test--flymake (buffer)
  "What the Flymake backend reports for BUFFER: the diagnostics, or (:panic ...)."
  (let (reported)
    (with-current-buffer buffer
      (quorble-flymake (lambda (&rest report) (setq reported report)))
      (with-timeout (20 (error "quorble-check gave no answer in 20 seconds"))
        (while (not reported) (accept-process-output nil 0.05))))
    (if (keywordp (car reported)) reported (car reported))))

(ert-deftest quorble-mode-flymake-reports-the-checkers-findings ()
  (let ((quorble-check-program (getenv "QUORBLE_CHECK"))
        (text (concat "story: {I saw $anmial.} | {$animal};\n"
                      "animal:\t{a fox $ here} | {an owl};\n"
                      "never: {used};\n")))
    (with-current-buffer (quorble-test--open "mistakes.quorble" text)
      (let* ((diagnostics (quorble-test--flymake (current-buffer)))
             (lines (process-lines-ignore-status quorble-check-program "mistakes.quorble")))
        (should (>= (length diagnostics) 3))
        (should (= (length lines) (length diagnostics)))
        (cl-loop
         for line in lines for diagnostic in diagnostics do
         (should (string-match "^mistakes\\.quorble:\\([0-9]+\\):[0-9]+: warning: \\(.*\\)"
                               line))
         (let ((number (string-to-number (match-string 1 line))))
           (should (equal (list line number :warning (match-string 2 line))
                          (list line (line-number-at-pos (flymake-diagnostic-beg diagnostic))
                                (flymake-diagnostic-type diagnostic)
                                (flymake-diagnostic-text diagnostic))))))
        ;; Each region is what the finding is about: the misspelt reference, the "$" after a tab,
        ;; the name of the template never used.
        (dolist (case '(("anmial" "$anmial") ("lone-dollar" "$") ("is never used" "never")))
          (let ((found (cl-remove-if-not
                        (lambda (d) (string-match-p (car case) (flymake-diagnostic-text d)))
                        diagnostics)))
            (should (equal (list (car case) (cdr case))
                           (list (car case)
                                 (mapcar (lambda (d) (buffer-substring (flymake-diagnostic-beg d)
                                                                       (flymake-diagnostic-end d)))
                                         found))))))))))

(ert-deftest quorble-mode-flymake-columns-count-the-screen ()
  ;; The checker's columns count a tab to the next multiple of eight, and a wide character as
  ;; two; a finding about the whole source lies on the first line.
  (let ((buffer (quorble-test--open "form.quorble" "a:\t{ $x};\nb: {\u4e16\u754c $y};\n")))
    (should (equal '(("$x" :warning) ("$y" :error) ("a:\t{ $x};" :error))
                   (with-current-buffer buffer
                    (mapcar (lambda (d) (list (buffer-substring (flymake-diagnostic-beg d)
                                                               (flymake-diagnostic-end d))
                                             (flymake-diagnostic-type d)))
                           (quorble--findings
                            (concat "<stdin>:1:11: warning: one [undefined-name]\n"
                                    "<stdin>:2:10: error: two [syntax]\n"
                                    "<stdin>: error: three [empty-start]\n"
                                    "<stdin>: stats: 2 templates\n")
                            buffer)))))))

(ert-deftest quorble-mode-flymake-shows-a-failing-checker ()
  (let ((quorble-check-program (getenv "QUORBLE_CHECK"))
        (quorble-check-arguments '("--ignore=no-such-kind")))
    (let ((report (quorble-test--flymake (quorble-test--open "clean.quorble" "a: {b};\n"))))
      (should (eq :panic (car report)))
      (should (string-match-p "no-such-kind" (plist-get (cdr report) :explanation))))))

;;; emacs_test.el ends here
