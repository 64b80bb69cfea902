;;; quorble-mode.el --- Major mode for Quorble template sources  -*- lexical-binding: t; -*-

;; Copyright (c) 2026 the Quorble developers
;; Maintainer: Quorble developers <quorble@example.org>
;; Keywords: languages
;; Package-Requires: ((emacs "26.1"))
;; SPDX-License-Identifier: MIT

;; This file is not part of GNU Emacs.

;;; Commentary:

;; A major mode for the source files of templates that quorble(1) reads (quorble(5)): highlighting
;; that follows the reader's rules, "/* ... */" comments for the comment commands, and Flymake
;; through quorble-check(1).  Files named *.quorble open in it, and so do files of any other name
;; that Emacs would show as plain text when their first line is the comment "/* quorble */".
;;
;;   (require 'quorble-mode)                    ; in the init file
;;   (add-hook 'quorble-mode-hook #'flymake-mode)  ; findings as you type
;;
;; What is highlighted is what the reader makes of the text, read from the start of the buffer as
;; the reader reads it: a comment runs from "/*" to the next "*/" (the star that opens it may close
;; it, as in "/*/"), and stands between templates only; a name runs up to a blank or a ":";
;; whatever stands between a name, its separators and its alternatives is skipped; an alternative
;; runs from "{" to the first "}" without a backslash before it, and "/*" in it is text; a
;; reference is "$" and the letters and digits after it.  A "//" remark line, which begins a
;; template named "/", and a name that begins with ";", "|", "}" or "*" are shown as warnings, and
;; the text of the next template's name that they swallow as skipped.

;;; Code:

(require 'flymake)

(defgroup quorble nil
  "Editing Quorble template sources."
  :group 'languages
  :prefix "quorble-")

(defcustom quorble-check-program "quorble-check"
  "The quorble-check program that Flymake runs on the buffer."
  :type 'string)

(defcustom quorble-check-arguments nil
  "Options for quorble-check, such as \"--ignore=lone-dollar\".
\"--quick\" leaves out the search for joins, for a large source."
  :type '(repeat string))

(defface quorble-name '((t :inherit font-lock-function-name-face))
  "Face for the name of a template.")
(defface quorble-stray-name '((t :inherit font-lock-warning-face))
  "Face for a name begun by mistake, as by a \"//\" remark line.")
(defface quorble-delimiter '((t :inherit font-lock-keyword-face))
  "Face for \":\", \"|\" and \";\", and for the braces around an alternative.")
(defface quorble-skipped '((t :inherit font-lock-comment-face))
  "Face for text inside a template that the reader skips.")
(defface quorble-error '((t :inherit error))
  "Face for a brace, colon or bar where the reader stops with a syntax error.")
(defface quorble-reference '((t :inherit font-lock-variable-name-face))
  "Face for a reference, \"$\" and a name, in an alternative.")
(defface quorble-escape '((t :inherit font-lock-constant-face))
  "Face for \"\\}\", and for a \"$\" before another \"$\", in an alternative.")

(defconst quorble--parts
  '((name . quorble-name) (stray-name . quorble-stray-name) (delimiter . quorble-delimiter)
    (skipped . quorble-skipped) (error . quorble-error) (reference . quorble-reference)
    (escape . quorble-escape))
  "The parts the scan marks with the property `quorble-part', and their faces.")

;; The blanks of the format: the bytes 9 to 13 and 32.
(defconst quorble--blanks "\t\n\v\f\r ")
(defconst quorble--name-rest "[^\t\n\v\f\r :{]*"
  "A name after its first character: up to a blank or \":\" (\"{\" is an error).")

(defconst quorble--marker-regexp "[ \t]*/\\*[ \t]*quorble[ \t]*\\*/[ \t]*$"
  "A first line that marks a file as a Quorble source.")

(defvar quorble-mode-syntax-table
  (let ((table (make-syntax-table)))
    ;; Comments and alternatives are marked by the scan (`syntax-table' properties), since
    ;; whether "/*" opens a comment or "}" ends an alternative depends on all that comes before;
    ;; as plain characters these are punctuation.
    (dolist (c '(?/ ?* ?{ ?} ?\" ?' ?\\ ?$ ?: ?| ?\; ?_ ?-))
      (modify-syntax-entry c "." table))
    table)
  "Syntax table of `quorble-mode'.")

(defun quorble--mark (start end part)
  "Mark START to END as PART of a source."
  (when (< start end)
    (put-text-property start end 'quorble-part part)))

(defun quorble--skip-to-separator ()
  "Skip to the next \":\", \"|\", \"{\" or \";\", marking the text skipped.
Return the separator, or nil at the end of the buffer."
  (let ((start (point)))
    (skip-chars-forward "^:|{;")
    (save-excursion
      (let ((stop (point)))
        (goto-char start)
        (while (re-search-forward "[^\t\n\v\f\r ]+" stop t)
          (quorble--mark (match-beginning 0) (match-end 0) 'skipped))))
    (char-after)))

(defun quorble--alternative ()
  "Mark the alternative whose \"{\" is at point; leave point after it.
Return non-nil when it is closed."
  (let ((open (point))
        close)
    (forward-char 1)
    (while (and (not close) (search-forward "}" nil 'move))
      (unless (eq (char-before (1- (point))) ?\\)
        (setq close (1- (point)))))
    (put-text-property open (1+ open) 'syntax-table (string-to-syntax "|"))
    (quorble--mark open (1+ open) 'delimiter)
    (when close
      (put-text-property close (1+ close) 'syntax-table (string-to-syntax "|"))
      (quorble--mark close (1+ close) 'delimiter))
    (save-excursion
      (let ((text-end (or close (point-max))))
        (goto-char (1+ open))
        (while (re-search-forward "\\$\\(\\$\\)?\\([A-Za-z0-9]*\\)\\|\\\\}" text-end t)
          (cond ((eq (char-after (match-beginning 0)) ?\\)
                 (quorble--mark (match-beginning 0) (match-end 0) 'escape))
                ((match-beginning 1)
                 ;; "$$": the first stays a "$"; the second begins a reference, or not.
                 (quorble--mark (match-beginning 0) (1+ (match-beginning 0)) 'escape)
                 (goto-char (match-beginning 1)))
                ((<= 1 (- (match-end 2) (match-beginning 2)) 255)
                 (quorble--mark (match-beginning 0) (match-end 0) 'reference))))))
    close))

(defun quorble--definition ()
  "Mark the definition whose name begins at point; leave point after it.
Return nil where the reader stops: at an error or at the end of the buffer."
  (let ((start (point)))
    ;; Of a run of slashes only the last counts; "/" and a blank or ":" is the name "/", else
    ;; the character after it, whatever it is, is the name's second.
    (if (looking-at "/*\\(/\\)[\t\n\v\f\r :]")
        (progn (setq start (match-beginning 1))
               (goto-char (match-end 1)))
      (if (not (looking-at "/+"))
          (forward-char 1)
        (goto-char (1+ (match-end 0)))
        (setq start (- (point) 2)))
      (looking-at quorble--name-rest)
      (goto-char (match-end 0)))
    (quorble--mark start (point)
                   (if (memq (char-after start) '(?/ ?\; ?| ?} ?*)) 'stray-name 'name))
    (let ((separator (if (eq (char-after) ?:) ?: (char-after)))
          (state 'after-name)
          (result 'go-on))
      (when (eq separator ?{)
        (quorble--mark (point) (1+ (point)) 'error)
        (forward-char 1)
        (setq result nil))
      (unless (eq separator ?:)
        (setq separator nil))
      (while (eq result 'go-on)
        (unless separator
          (setq separator (quorble--skip-to-separator)))
        (cond ((null separator) (setq result nil))
              ((eq separator ?\;)
               (quorble--mark (point) (1+ (point)) 'delimiter)
               (forward-char 1)
               (setq result t))
              ((eq state 'after-name)
               (if (eq separator ?{)
                   (progn (quorble--mark (point) (1+ (point)) 'error)
                          (forward-char 1)
                          (setq result nil))
                 (quorble--mark (point) (1+ (point)) 'delimiter)
                 (forward-char 1)
                 (setq state 'after-introducer)))
              ((eq separator ?{)
               (if (quorble--alternative)
                   (setq state 'after-name)
                 (setq result nil)))
              (t
               (quorble--mark (point) (1+ (point)) 'error)
               (forward-char 1)
               (setq result nil)))
        (setq separator nil))
      result)))

(defun quorble--scan (end)
  "Mark the buffer from its start to END and on to the end of the part there."
  (save-excursion
    (goto-char (point-min))
    (let ((inhibit-read-only t))
      (remove-text-properties (point-min) (point-max) '(quorble-part nil syntax-table nil))
      (while (progn (skip-chars-forward quorble--blanks)
                    (and (< (point) end) (not (eobp))))
        (cond
         ((looking-at "/+\\*")
          ;; The star that opens the comment may also close it.
          (let ((open (point)))
            (goto-char (1- (match-end 0)))
            (put-text-property open (1+ open) 'syntax-table (string-to-syntax "!"))
            (if (search-forward "*/" nil 'move)
                (put-text-property (1- (point)) (point) 'syntax-table (string-to-syntax "!")))))
         ((looking-at "/+\\'")
          ;; Slashes at the very end are read and dropped.
          (goto-char (point-max)))
         ((quorble--definition))
         ;; The reader stops here: the rest is read as it would be after a fresh start, which
         ;; shows what follows the mistake as it is meant.
         (t nil))))))

(defun quorble--syntax-propertize (_start end)
  "Mark the buffer up to END, for `syntax-propertize-function'."
  (quorble--scan end))

(defun quorble--match-part (limit)
  "Find the next marked part before LIMIT, for `font-lock-keywords'."
  (syntax-propertize limit)
  (let ((start (point)))
    (unless (get-text-property start 'quorble-part)
      (setq start (next-single-property-change start 'quorble-part nil limit)))
    (when (and start (< start limit))
      (let ((end (next-single-property-change start 'quorble-part nil limit)))
        (set-match-data (list start end))
        (goto-char end)
        t))))

(defun quorble--part-face ()
  "The face of the part that `quorble--match-part' found."
  (cdr (assq (get-text-property (match-beginning 0) 'quorble-part) quorble--parts)))

(defconst quorble-font-lock-keywords
  '((quorble--match-part (0 (quorble--part-face) t)))
  "Highlighting of `quorble-mode': the parts the scan marked.")

;;; Flymake

(defvar-local quorble--flymake-process nil
  "The quorble-check run of the buffer's newest check.")

(defun quorble--finding-region (line column)
  "The region of a finding at LINE and COLUMN, or of the whole LINE.
quorble-check counts a COLUMN on the screen, a tab to the next multiple
of eight."
  (save-excursion
    (goto-char (point-min))
    (forward-line (1- (max line 1)))
    (if (not column)
        (cons (line-beginning-position) (max (line-end-position) (1+ (line-beginning-position))))
      (let ((tab-width 8))
        (move-to-column (1- column)))
      (let ((start (point)))
        (cons start
              (if (looking-at "\\$[A-Za-z0-9]*\\|[^\t\n\v\f\r :|{};]+")
                  (match-end 0)
                (min (1+ start) (point-max))))))))

(defun quorble--findings (output source)
  "Flymake diagnostics for SOURCE from quorble-check's OUTPUT for it."
  (let (found)
    (with-temp-buffer
      (insert output)
      (goto-char (point-min))
      (while (re-search-forward
              (concat "^<stdin>:\\(?:\\([0-9]+\\):\\(?:\\([0-9]+\\):\\)?\\)?"
                      " \\(error\\|warning\\): \\(.*\\)$")
              nil t)
        (let* ((line (if (match-beginning 1) (string-to-number (match-string 1)) 1))
               (column (and (match-beginning 2) (string-to-number (match-string 2))))
               (type (if (equal (match-string 3) "error") :error :warning))
               (text (match-string 4))
               (region (with-current-buffer source
                         (save-restriction (widen) (quorble--finding-region line column)))))
          (push (flymake-make-diagnostic source (car region) (cdr region) type text) found))))
    (nreverse found)))

(defun quorble-flymake (report-fn &rest _arguments)
  "A Flymake backend: quorble-check run on the text of the buffer.
The text goes to its standard input; REPORT-FN is called with the
findings."
  (unless (executable-find quorble-check-program)
    (error "Cannot find quorble-check (`quorble-check-program' is %S)" quorble-check-program))
  (when (process-live-p quorble--flymake-process)
    (kill-process quorble--flymake-process))
  (let* ((source (current-buffer))
         ;; Its columns count characters as a UTF-8 terminal shows them; the text goes as UTF-8.
         (process-environment (cons "LC_ALL=C.UTF-8" process-environment))
         (process
          (make-process
           :name "quorble-check" :noquery t :connection-type 'pipe
           :buffer (generate-new-buffer " *quorble-check*")
           :coding 'utf-8-unix
           :command `(,quorble-check-program ,@quorble-check-arguments "--" "-")
           :sentinel
           (lambda (process _event)
             (when (memq (process-status process) '(exit signal))
               (unwind-protect
                   (when (and (buffer-live-p source)
                              (eq process (buffer-local-value 'quorble--flymake-process source)))
                     (let ((output (with-current-buffer (process-buffer process) (buffer-string))))
                       ;; 0: nothing found, 1: findings; anything else is trouble to show.
                       (if (memq (process-exit-status process) '(0 1))
                           (funcall report-fn (quorble--findings output source))
                         (funcall report-fn :panic
                                  :explanation
                                  (format "quorble-check failed: %s"
                                          (replace-regexp-in-string "\n+\\'" "" output))))))
                 (kill-buffer (process-buffer process))))))))
    (setq quorble--flymake-process process)
    (save-restriction
      (widen)
      (process-send-region process (point-min) (point-max)))
    (process-send-eof process)))

;;; The mode

;;;###autoload
(define-derived-mode quorble-mode prog-mode "Quorble"
  "Major mode for Quorble template sources, as quorble(5) tells them.
Highlights what the reader makes of the text, comments with
\"/* ... */\" (never \"//\", which begins a template), and checks the
buffer with quorble-check in `flymake-mode'."
  :syntax-table quorble-mode-syntax-table
  (setq-local comment-start "/* ")
  (setq-local comment-end " */")
  (setq-local comment-start-skip "/\\*+[ \t]*")
  (setq-local comment-end-skip "[ \t]*\\*+/")
  (setq-local comment-use-syntax t)
  (setq-local syntax-propertize-function #'quorble--syntax-propertize)
  (setq-local font-lock-defaults '(quorble-font-lock-keywords))
  ;; A change can make what follows it, however far, a name or skipped text.
  (setq-local jit-lock-contextually t)
  (add-hook 'flymake-diagnostic-functions #'quorble-flymake nil t))

;;;###autoload
(defun quorble-marked-source-p ()
  "Whether the buffer is a Quorble source by its first line, \"/* quorble */\".
Only where its file name asks for no other mode than plain text."
  (and (looking-at quorble--marker-regexp)
       (let ((mode (and buffer-file-name
                        (assoc-default (file-name-sans-versions buffer-file-name)
                                       auto-mode-alist #'string-match))))
         (memq mode '(nil text-mode)))))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.quorble\\'" . quorble-mode))
;;;###autoload
(add-to-list 'magic-mode-alist '(quorble-marked-source-p . quorble-mode))

(provide 'quorble-mode)

;;; quorble-mode.el ends here
