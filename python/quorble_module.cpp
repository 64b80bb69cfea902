// The Python module quorble: libquorble's engine and checker for Python programs, over the C
// interface (quorble.h), so that a Python host makes the very texts quorble-print writes.
//
// Written against CPython's own C API, with the module's types and exception in its state
// (multi-phase initialisation, heap types): nothing is kept process-wide, and the module can be
// loaded into several interpreters. The library's rules for threads carry over: a Grammar is
// read-only and serves any number of iterators on any threads at once; an iterator (Texts) owns
// one stream, which its lock gives to one thread at a time. The GIL is released, once per call
// and never twice, around everything the library does: reading a source, making a text, checking.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorble.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// One per module object, filled by module_exec(). Each field is an owned reference, apart from
// those in the module's dictionary, so that the code here finds its types even if a program
// rebinds or deletes the module's attributes. Until it is filled a field is null, which
// module_traverse() and module_clear() accept.
struct ModuleState {
  PyTypeObject* grammar_type;
  PyTypeObject* texts_type;
  PyTypeObject* finding_type;
  PyObject* source_error;
};

struct GrammarObject {
  PyObject ob_base;
  quorble_grammar* grammar;
};

// Set up whole by grammar_texts(). The stream, the lock and the reference to the grammar are owned
// here and given up in texts_dealloc(). What changes later is remaining and the state inside
// stream, both in make_next() under the lock; passes and raw are fixed at creation, so
// texts_next() reads them outside it.
struct TextsObject {
  PyObject ob_base;
  PyObject* grammar;  // the Grammar the stream draws from, kept alive as long as the stream
  quorble_texts* stream;
  // Held while the stream makes texts (without the GIL): one thread at a time. remaining
  // changes only under it, so that threads sharing one iterator never pass its count.
  PyThread_type_lock lock;
  long long remaining;  // texts still to give; -1 for no end
  bool passes;
  bool raw;
};

extern PyModuleDef module_def;

// The GIL given up for the life of the value, and taken back at its end: a call into the library
// that may take long, or block, runs in such a scope. Never nested: releasing it twice aborts.
class GilReleased {
 public:
  // No Python object may be created, changed or released and no exception raised until the
  // destructor has run. The scopes here therefore work on C data alone and hand their results out
  // through variables declared before the scope.
  GilReleased() : saved_(PyEval_SaveThread()) {}
  GilReleased(const GilReleased&) = delete;
  GilReleased& operator=(const GilReleased&) = delete;
  ~GilReleased() { PyEval_RestoreThread(saved_); }

 private:
  PyThreadState* saved_;
};

ModuleState* module_state(PyObject* module) {
  return static_cast<ModuleState*>(PyModule_GetState(module));
}

// The state of the module that made the type (quorble's types cannot be subclassed).
ModuleState* type_state(PyTypeObject* type) {
  // Methods get the object or the type but not the module, so the way back goes over the type,
  // which PyType_FromModuleAndSpec() tied to its module. On failure the lookup has set a TypeError
  // and callers just return.
  PyObject* module = PyType_GetModuleByDef(type, &module_def);
  return module == nullptr ? nullptr : module_state(module);
}

// A text as the caller asked for it: its bytes, or a str decoded from UTF-8 such that
// text.encode("utf-8", "surrogateescape") gives the bytes back.
PyObject* text_object(const char* text, size_t size, bool raw) {
  const auto length = static_cast<Py_ssize_t>(size);
  if (raw) return PyBytes_FromStringAndSize(text, length);
  // For example the byte ff, which is no UTF-8, becomes the lone surrogate U+DCFF, and encoding
  // with the same handler turns that back into ff. Without the handler such a text would raise
  // UnicodeDecodeError.
  return PyUnicode_DecodeUTF8(text, length, "surrogateescape");
}

// Raises quorble.SourceError(message), with its line and its kind.
void raise_source_error(ModuleState* state, const char* message, unsigned long line,
                        const char* kind) {
  PyObject* text =
      PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(strlen(message)), "surrogateescape");
  if (text == nullptr) return;
  PyObject* error = PyObject_CallOneArg(state->source_error, text);
  Py_DECREF(text);
  if (error == nullptr) return;
  PyObject* line_object = PyLong_FromUnsignedLong(line);
  PyObject* kind_object = PyUnicode_FromString(kind);
  // Raised when both attributes are in place; if a step failed, the exception that step set is
  // what the caller sees instead. PyErr_SetObject() takes its own reference, so all three objects
  // are released below in either case.
  if (line_object != nullptr && kind_object != nullptr &&
      PyObject_SetAttrString(error, "line", line_object) == 0 &&
      PyObject_SetAttrString(error, "kind", kind_object) == 0) {
    PyErr_SetObject(state->source_error, error);
  }
  Py_XDECREF(line_object);
  Py_XDECREF(kind_object);
  Py_DECREF(error);
}

// Raises what a source that could not be read calls for: the OSError that open() raises for
// the file (FileNotFoundError, IsADirectoryError, ...), or SourceError.
void raise_read_error(ModuleState* state, const quorble_error& error, PyObject* path) {
  // os_error is put back into errno since that is where the call below looks; from its value
  // OSError picks the subclass, ENOENT giving FileNotFoundError. path may be null, as from
  // grammar_from_source_bytes(), and the error then names no file.
  if (error.kind == QUORBLE_ERROR_OPEN || error.kind == QUORBLE_ERROR_READ) {
    errno = error.os_error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    return;
  }
  raise_source_error(state, error.message, error.line, quorble_error_kind_name(error.kind));
}

// A seed word's bytes: bytes-like objects as they are, str as UTF-8 (with
// surrogateescape, so that a str decoded that way gives its bytes back). The caller frees
// *bytes (a bytes object).
bool bytes_of(PyObject* value, const char* what, PyObject** bytes) {
  // str is tested first, then anything with the buffer interface. A mutable buffer such as a
  // bytearray is copied, so a later change to it has no effect on the word taken. Other types,
  // None and int among them, raise TypeError with what as the argument's name.
  if (PyUnicode_Check(value)) {
    *bytes = PyUnicode_AsEncodedString(value, "utf-8", "surrogateescape");
  } else if (PyObject_CheckBuffer(value)) {
    *bytes = PyBytes_FromObject(value);
  } else {
    PyErr_Format(PyExc_TypeError, "%s must be str or bytes, not %.200s", what,
                 Py_TYPE(value)->tp_name);
    return false;
  }
  return *bytes != nullptr;
}

// Takes over grammar in every case: on failure it is freed here, so callers must not touch it
// after the call. The new object's reference to its heap type, taken by PyObject_New(), is given
// back in grammar_dealloc().
PyObject* new_grammar(ModuleState* state, quorble_grammar* grammar) {
  auto* self = PyObject_New(GrammarObject, state->grammar_type);
  if (self == nullptr) {
    quorble_grammar_free(grammar);
    return nullptr;
  }
  self->grammar = grammar;
  return reinterpret_cast<PyObject*>(self);
}

// Grammar.from_bytes and Grammar.from_string: the source's bytes read without the GIL.
PyObject* grammar_from_source_bytes(PyTypeObject* type, PyObject* source) {
  ModuleState* state = type_state(type);
  if (state == nullptr) return nullptr;
  quorble_grammar* grammar = nullptr;
  quorble_error error;
  // The pointer reaches into source, which the caller keeps referenced until this returns; as
  // bytes objects do not change, the library can read it while other threads run Python code.
  char* bytes = PyBytes_AS_STRING(source);
  const auto size = static_cast<size_t>(PyBytes_GET_SIZE(source));
  {
    GilReleased released;
    grammar = quorble_grammar_read(bytes, size, &error);
  }
  if (grammar == nullptr) {
    raise_read_error(state, error, nullptr);
    return nullptr;
  }
  return new_grammar(state, grammar);
}

PyObject* grammar_from_file(PyObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"path", nullptr};
  PyObject* path = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:from_file", const_cast<char**>(keywords),
                                   &path)) {
    return nullptr;
  }
  // Named in an error as open() names it: os.fspath(path).
  PyObject* name_object = PyOS_FSPath(path);
  if (name_object == nullptr) return nullptr;
  PyObject* encoded = nullptr;
  ModuleState* state = type_state(reinterpret_cast<PyTypeObject*>(type));
  // The converter gives bytes in the file system's encoding and refuses a path with a zero byte.
  // When the state is missing, || skips it and encoded stays null, so name_object is the one thing
  // to release.
  if (state == nullptr || !PyUnicode_FSConverter(name_object, &encoded)) {
    Py_DECREF(name_object);
    return nullptr;
  }
  quorble_grammar* grammar = nullptr;
  quorble_error error;
  const char* name = PyBytes_AS_STRING(encoded);
  {
    GilReleased released;
    grammar = quorble_grammar_read_file(name, &error);
  }
  Py_DECREF(encoded);
  if (grammar == nullptr) raise_read_error(state, error, name_object);
  Py_DECREF(name_object);
  if (grammar == nullptr) return nullptr;
  return new_grammar(state, grammar);
}

PyObject* grammar_from_bytes(PyObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"source", nullptr};
  Py_buffer view;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*:from_bytes", const_cast<char**>(keywords),
                                   &view)) {
    return nullptr;
  }
  // Copied so that the buffer can be released at once: a bytearray could otherwise be written by
  // another thread while the library reads it without the GIL, and it could not be resized as long
  // as the view was held.
  PyObject* source = PyBytes_FromStringAndSize(static_cast<const char*>(view.buf), view.len);
  PyBuffer_Release(&view);
  if (source == nullptr) return nullptr;
  PyObject* grammar = grammar_from_source_bytes(reinterpret_cast<PyTypeObject*>(type), source);
  Py_DECREF(source);
  return grammar;
}

PyObject* grammar_from_string(PyObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"source", nullptr};
  PyObject* text = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "U:from_string", const_cast<char**>(keywords),
                                   &text)) {
    return nullptr;
  }
  // surrogateescape turns a str that was decoded from a file in that way back into the file's own
  // bytes, the form the reader takes. A lone surrogate outside U+DC80 to U+DCFF cannot be encoded
  // and raises UnicodeEncodeError.
  PyObject* source = PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape");
  if (source == nullptr) return nullptr;
  PyObject* grammar = grammar_from_source_bytes(reinterpret_cast<PyTypeObject*>(type), source);
  Py_DECREF(source);
  return grammar;
}

// A seed value from the system's random source, as quorble-print draws one: 16 bits for the
// generator of the seed prompt, 64 for the wide one.
bool random_seed_value(bool wide, uint64_t* value) {
  uint64_t drawn = 0;
  const size_t size = wide ? sizeof(uint64_t) : sizeof(uint16_t);
  ssize_t got = 0;
  {
    GilReleased released;
    // With flags of 0 this blocks until the kernel's random source has been initialised, which
    // early after a start can take a while; hence the scope without the GIL.
    got = getrandom(&drawn, size, 0);
  }
  if (got != static_cast<ssize_t>(size)) {
    PyErr_SetFromErrno(PyExc_OSError);
    return false;
  }
  *value = wide ? drawn : drawn & 0xffff;
  return true;
}

// A seed value given as an int: 0 to 65535, or any 64-bit number for the wide generator.
bool seed_value_of(PyObject* value, bool wide, uint64_t* seed) {
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "seed_value must be an int, not %.200s", Py_TYPE(value)->tp_name);
    return false;
  }
  const unsigned long long given = PyLong_AsUnsignedLongLong(value);
  // The largest value, 2**64 - 1, is also what the conversion returns on failure, so the pending
  // exception tells them apart. Both a negative int and one past 64 bits raise OverflowError,
  // which is cleared and replaced by a ValueError that names the allowed range; other exceptions
  // pass through.
  const bool out_of_range = given == static_cast<unsigned long long>(-1) && PyErr_Occurred();
  if (out_of_range && !PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
  if (out_of_range) PyErr_Clear();
  if (wide && out_of_range) {
    PyErr_SetString(PyExc_ValueError,
                    "seed_value must be from 0 to 18446744073709551615 (2**64 - 1)");
    return false;
  }
  // The narrow range has to be enforced here, since seeded_stream() later cuts the value to 32
  // bits: without this test 2**32 would pass as 0.
  if (!wide && (out_of_range || given > 65535)) {
    PyErr_SetString(PyExc_ValueError,
                    "seed_value must be from 0 to 65535 (up to 2**64 - 1 with wide=True)");
    return false;
  }
  *seed = given;
  return true;
}

// A count given as an int of at least 0 (and at most what a long long holds).
bool count_of(PyObject* value, const char* what, long long* count) {
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be an int, not %.200s", what, Py_TYPE(value)->tp_name);
    return false;
  }
  int overflow = 0;
  *count = PyLong_AsLongLongAndOverflow(value, &overflow);
  // -1 is both a possible value and the mark of a failed conversion. A number outside long long
  // sets overflow to 1 or -1 without an exception, so it reaches the range test below along with
  // plain negatives, and -1 itself is refused there.
  if (*count == -1 && PyErr_Occurred()) return false;
  if (overflow != 0 || *count < 0) {
    PyErr_Format(PyExc_ValueError, "%s must be from 0 to %lld", what, LLONG_MAX);
    return false;
  }
  return true;
}

// A stream from the seed the caller gave: a word, a value or none (a random value); on the wide
// generator or on the one of the seed prompt. NULL with an exception set when it cannot be.
quorble_texts* seeded_stream(const quorble_grammar* grammar, PyObject* seed, PyObject* seed_value,
                             bool wide) {
  quorble_texts* stream = nullptr;
  // The test is against None, so an empty word still counts as a seed and does not lead to a
  // random one. grammar_texts() has already refused a call with both seed and seed_value.
  if (seed != Py_None) {
    PyObject* word = nullptr;
    if (!bytes_of(seed, "seed", &word)) return nullptr;
    const char* bytes = PyBytes_AS_STRING(word);
    const auto size = static_cast<size_t>(PyBytes_GET_SIZE(word));
    stream = wide ? quorble_texts_from_wide(grammar, quorble_wide_seed(bytes, size))
                  : quorble_texts_from_word(grammar, bytes, size);
    Py_DECREF(word);
  } else {
    uint64_t value = 0;
    if (seed_value != Py_None ? !seed_value_of(seed_value, wide, &value)
                              : !random_seed_value(wide, &value)) {
      return nullptr;
    }
    stream = wide ? quorble_texts_from_wide(grammar, value)
                  : quorble_texts_from_value(grammar, static_cast<uint32_t>(value));
  }
  if (stream == nullptr) PyErr_NoMemory();
  return stream;
}

PyObject* grammar_texts(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"seed", "seed_value", "n",   "start",
                                   "wide", "passes",     "raw", nullptr};
  PyObject* seed = Py_None;
  PyObject* seed_value = Py_None;
  PyObject* n = Py_None;
  // start is left null when not given, unlike the others, so start=None goes to count_of() and
  // raises TypeError, while n=None means no end.
  PyObject* start = nullptr;
  int wide = 0;
  int passes = 0;
  int raw = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOOOppp:texts", const_cast<char**>(keywords),
                                   &seed, &seed_value, &n, &start, &wide, &passes, &raw)) {
    return nullptr;
  }
  if (seed != Py_None && seed_value != Py_None) {
    PyErr_SetString(PyExc_TypeError, "give seed or seed_value, not both");
    return nullptr;
  }
  long long remaining = -1;
  long long first = 0;
  if (n != Py_None && !count_of(n, "n", &remaining)) return nullptr;
  if (start != nullptr && !count_of(start, "start", &first)) return nullptr;

  ModuleState* state = type_state(Py_TYPE(self));
  if (state == nullptr) return nullptr;
  const quorble_grammar* grammar = reinterpret_cast<GrammarObject*>(self)->grammar;
  quorble_texts* stream = seeded_stream(grammar, seed, seed_value, wide != 0);
  if (stream == nullptr) return nullptr;
  if (first > 0) {
    // At once on the wide generator; on the other, at most about one round of the stream's
    // cycle of texts made and dropped, however far in the start is.
    int sought = 0;
    {
      GilReleased released;
      sought = quorble_texts_seek(stream, static_cast<uint64_t>(first));
    }
    if (sought != 1) {
      quorble_texts_free(stream);
      return PyErr_NoMemory();
    }
  }

  auto* texts = PyObject_New(TextsObject, state->texts_type);
  if (texts == nullptr) {
    quorble_texts_free(stream);
    return nullptr;
  }
  // From here texts owns the stream, and releasing texts frees it. PyObject_New() leaves these
  // fields uninitialised, so all that texts_dealloc() reads, the lock included even when null, is
  // set before the release below for a lock that could not be made.
  texts->stream = stream;
  texts->lock = PyThread_allocate_lock();
  // The stream draws from the grammar's memory, so the iterator holds a reference: in
  // Grammar.from_file(p).texts() the grammar would otherwise be freed while still in use.
  Py_INCREF(self);
  texts->grammar = self;
  texts->remaining = remaining;
  texts->passes = passes != 0;
  texts->raw = raw != 0;
  if (texts->lock == nullptr) {
    Py_DECREF(texts);
    return PyErr_NoMemory();
  }
  return reinterpret_cast<PyObject*>(texts);
}

// The texts of quorble_all(), copied out of its callbacks; failed when memory ran out.
struct AllTexts {
  struct Text {
    std::string text;
    uint32_t count, lowest_state;
  };
  std::vector<Text> texts;
  bool failed = false;
};

void keep_text(void* user, const char* text, size_t size, uint32_t count, uint32_t lowest_state) {
  auto* all = static_cast<AllTexts*>(user);
  try {
    all->texts.push_back({std::string(text, size), count, lowest_state});
  } catch (...) {
    // An exception must not travel through the C interface that called this, so it is noted in
    // failed. Later texts may still be appended after a lost one, which is why grammar_all() looks
    // at failed and not at the size of the list.
    all->failed = true;
  }
}

PyObject* grammar_all(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"raw", nullptr};
  int raw = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$p:all", const_cast<char**>(keywords), &raw)) {
    return nullptr;
  }
  ModuleState* state = type_state(Py_TYPE(self));
  if (state == nullptr) return nullptr;
  const quorble_grammar* grammar = reinterpret_cast<GrammarObject*>(self)->grammar;
  AllTexts all;
  long found = 0;
  {
    GilReleased released;
    // All texts are gathered as C++ strings first, since the callback runs without the GIL and
    // cannot make Python objects. This holds each text twice for a while, once here and once in
    // the list.
    found = quorble_all(grammar, keep_text, &all);
  }
  if (found == 0) {
    raise_source_error(state, "No templates!", 0, "empty-start");
    return nullptr;
  }
  if (found < 0 || all.failed) return PyErr_NoMemory();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(all.texts.size()));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < all.texts.size(); ++i) {
    const AllTexts::Text& made = all.texts[i];
    PyObject* text = text_object(made.text.data(), made.text.size(), raw != 0);
    PyObject* item = text == nullptr
                         ? nullptr
                         : Py_BuildValue("(NkI)", text, static_cast<unsigned long>(made.count),
                                         static_cast<unsigned int>(made.lowest_state));
    if (item == nullptr) {
      // Slots not yet filled are null, which the list's release accepts, so a half-filled list can
      // be dropped at any point. PyList_SET_ITEM() takes over item.
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

void grammar_dealloc(PyObject* self) {
  // The type is read before tp_free() and released after it: an instance of a heap type holds a
  // reference to its type, and this may be the last one.
  PyTypeObject* type = Py_TYPE(self);
  quorble_grammar_free(reinterpret_cast<GrammarObject*>(self)->grammar);
  type->tp_free(self);
  Py_DECREF(type);
}

// Each function takes three arguments where PyCFunction has two; METH_KEYWORDS tells the
// interpreter to pass the third, and the step over void (*)() in the cast keeps compilers from
// warning of mismatched types. With METH_CLASS the first argument is the type itself. The opening
// line of a docstring, up to the "--", is cut off by the interpreter and shown as the signature.
PyMethodDef grammar_methods[] = {
    {"from_file", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(grammar_from_file)),
     METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "from_file(path)\n--\n\n"
     "Read the source file at path (str, bytes or os.PathLike) into a Grammar.\n\n"
     "Raises the OSError that open() raises for a file that cannot be opened or read\n"
     "(FileNotFoundError, IsADirectoryError, PermissionError, ...), and SourceError for\n"
     "a source with an error: the reader stops at the first one."},
    {"from_bytes", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(grammar_from_bytes)),
     METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "from_bytes(source)\n--\n\n"
     "Read a Grammar from the bytes of a source (bytes, bytearray, memoryview).\n\n"
     "Raises SourceError for a source with an error."},
    {"from_string",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(grammar_from_string)),
     METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "from_string(source)\n--\n\n"
     "Read a Grammar from a source given as str, taken as UTF-8.\n\n"
     "Raises SourceError for a source with an error."},
    {"texts", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(grammar_texts)),
     METH_VARARGS | METH_KEYWORDS,
     "texts($self, /, *, seed=None, seed_value=None, n=None, start=0, wide=False,\n"
     "      passes=False, raw=False)\n--\n\n"
     "An iterator over the texts of this grammar, the ones quorble-print writes.\n\n"
     "seed        the seed word: str (taken as UTF-8) or bytes; as quorble-print -s\n"
     "seed_value  instead of seed, the seed value itself: from 0 to 65535, or to\n"
     "            2**64 - 1 with wide=True; as quorble-print --seed-value\n"
     "            With neither, a seed value is drawn from the system's random source\n"
     "            (16 bits, or 64 with wide=True).\n"
     "n           how many texts; None (the default) for an endless iterator\n"
     "start       the position in the stream of the first text given, from 0 (up to\n"
     "            2**63 - 1); as quorble-print --start. On the wide generator that text\n"
     "            is made at once; on the other, at most about one round of the\n"
     "            stream's cycle (some 65536 texts) is made and dropped first.\n"
     "wide        the 64-bit generator of quorble-print --wide: its stream never comes\n"
     "            round, and every seed word gives a stream of its own ('abc' and 'cab'\n"
     "            are two); without it the 16-bit generator of the seed prompt\n"
     "passes      each item a list: the start text and the text after each pass that\n"
     "            changed it, the last of them the text itself (what quorble-print\n"
     "            --passes writes for it)\n"
     "raw         bytes instead of str\n\n"
     "Texts are str decoded from their bytes as UTF-8 with errors='surrogateescape', so\n"
     "text.encode('utf-8', 'surrogateescape') is exactly what quorble-print writes.\n"
     "Iterating a grammar whose first template has no alternative raises SourceError\n"
     "with kind 'empty-start' and the message 'No templates!'."},
    {"all", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(grammar_all)),
     METH_VARARGS | METH_KEYWORDS,
     "all($self, /, *, raw=False)\n--\n\n"
     "Every distinct text of this grammar, as quorble-print --all --counts writes them.\n\n"
     "A list of (text, count, lowest_state): each text that one of the random generator's\n"
     "65536 start states gives, the number of states that give it and the lowest of them,\n"
     "in the order of that lowest state. raw=True gives each text as bytes. Raises\n"
     "SourceError (kind 'empty-start') when the first template has no alternative."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot grammar_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "A source of templates, read and prepared; it does not change once made.\n\n"
                    "Made by Grammar.from_file(), Grammar.from_bytes() or Grammar.from_string();\n"
                    "texts() gives its texts. One grammar may serve any number of iterators on\n"
                    "any threads at once.")},
    {Py_tp_methods, grammar_methods},
    {Py_tp_dealloc, reinterpret_cast<void*>(grammar_dealloc)},
    {0, nullptr}};

// Instantiation is off because Grammar() would give an object without a library grammar behind it.
// The base type flag is absent, so there are no subclasses and the type of an object is the one
// tied to the module, as type_state() expects. An immutable type lets no Python code replace its
// methods.
PyType_Spec grammar_spec = {
    "quorble.Grammar", sizeof(GrammarObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    grammar_slots};

// What the stream made, copied out while its lock was held, for the Python objects made after.
struct Made {
  // Starts at 1 so that a finished iterator, for which the library is not called, is not taken for
  // an error; done tells it from a real text.
  int status = 1;     // quorble_texts_next's: 1 a text, 0 no templates, -1 out of memory
  bool done = false;  // the count was reached: nothing made
  std::string text;
  std::vector<std::string> passes;  // with passes=True
};

void keep_pass(void* user, const char* text, size_t size) {
  try {
    static_cast<Made*>(user)->passes.emplace_back(text, size);
  } catch (...) {
    static_cast<Made*>(user)->status = -1;
  }
}

// Runs without the GIL, with the stream's lock held.
void make_next(TextsObject* self, Made& made) {
  // The end is tested under the lock, so when two threads ask for the last text one gets it and
  // the other sees 0. The stream is not touched any more after that. -1 is neither 0 nor above it
  // and so never runs down.
  if (self->remaining == 0) {
    made.done = true;
    return;
  }
  const char* text = nullptr;
  size_t size = 0;
  made.status = self->passes
                    ? quorble_texts_next_passes(self->stream, keep_pass, &made, &text, &size)
                    : quorble_texts_next(self->stream, &text, &size);
  if (made.status != 1) return;
  try {
    if (!self->passes) made.text.assign(text, size);
  } catch (...) {
    made.status = -1;
    return;
  }
  if (self->remaining > 0) --self->remaining;
}

PyObject* texts_next(PyObject* object) {
  auto* self = reinterpret_cast<TextsObject*>(object);
  Made made;
  {
    GilReleased released;
    // The GIL is given up before waiting for the lock, and the lock is released before the GIL is
    // taken back. A thread that waited for the lock with the GIL held, while the lock's owner
    // waited for the GIL, would block both for good.
    PyThread_acquire_lock(self->lock, WAIT_LOCK);
    make_next(self, made);
    PyThread_release_lock(self->lock);
  }
  // status is examined before done: both failures raise, while done leaves through a null without
  // an exception, which the iterator protocol reads as the end.
  if (made.status == 0) {
    ModuleState* state = type_state(Py_TYPE(object));
    if (state != nullptr) raise_source_error(state, "No templates!", 0, "empty-start");
    return nullptr;
  }
  if (made.status != 1) return PyErr_NoMemory();
  if (made.done) return nullptr;  // StopIteration
  if (!self->passes) return text_object(made.text.data(), made.text.size(), self->raw);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(made.passes.size()));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < made.passes.size(); ++i) {
    PyObject* pass = text_object(made.passes[i].data(), made.passes[i].size(), self->raw);
    if (pass == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), pass);
  }
  return list;
}

void texts_dealloc(PyObject* object) {
  auto* self = reinterpret_cast<TextsObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
  // The stream goes first, since it draws from the grammar, whose last reference may be the one
  // dropped below. The lock is null when grammar_texts() could not allocate it and released the
  // object half made.
  quorble_texts_free(self->stream);
  if (self->lock != nullptr) PyThread_free_lock(self->lock);
  Py_XDECREF(self->grammar);
  type->tp_free(object);
  Py_DECREF(type);
}

PyType_Slot texts_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "An iterator over the texts of a Grammar, made by Grammar.texts().\n\n"
                    "Each iterator has a stream of its own, as one run of quorble-print. Several\n"
                    "threads may take texts from one iterator: each text goes to one of them.")},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(texts_next)},
    {Py_tp_dealloc, reinterpret_cast<void*>(texts_dealloc)},
    {0, nullptr}};

PyType_Spec texts_spec = {
    "quorble.Texts", sizeof(TextsObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, texts_slots};

// The order is a contract: finding_object() fills the fields by position, and a Finding unpacks in
// this order. A change here needs the same one there, in the 7 of finding_desc and in the loop
// that counts to 7.
PyStructSequence_Field finding_fields[] = {
    {"line", "the line, from 1; 0 for a finding about the whole source"},
    {"column", "the first column, from 1, in bytes of the line; 0 where not known"},
    {"end_line", "the line where the finding ends; 0 where not known"},
    {"end_column", "the column just after the end, in bytes of that line; 0 where not known"},
    {"severity", "'error' or 'warning'"},
    {"kind", "the kind, as quorble-check shows it in brackets, such as 'undefined-name'"},
    {"message", "the message, as quorble-check writes it"},
    {nullptr, nullptr}};

PyStructSequence_Desc finding_desc = {
    "quorble.Finding",
    "Finding(line, column, end_line, end_column, severity, kind, message)\n\n"
    "One finding of quorble.check(): what quorble-check reports, and where.",
    finding_fields, 7};

struct FoundFinding {
  uint32_t line, column, end_line, end_column;
  bool error;
  std::string kind, message;
};

// The findings copied out of the check's callbacks; failed when memory ran out on the way.
struct Found {
  std::vector<FoundFinding> findings;
  bool failed = false;
};

void keep_finding(void* user, const quorble_finding* finding) {
  auto* found = static_cast<Found*>(user);
  try {
    found->findings.push_back({finding->line, finding->column, finding->end_line,
                               finding->end_column, finding->severity == QUORBLE_SEVERITY_ERROR,
                               finding->kind, finding->message});
  } catch (...) {
    found->failed = true;
  }
}

// The whole file at path, read as open() reads it: errno set when it cannot be.
bool read_whole_file(const char* path, std::string& bytes) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat status {};
  // Opening a directory for reading succeeds, so it has to be recognised here to give EISDIR, and
  // with it IsADirectoryError. status is zeroed above so that S_ISDIR() is false when fstat()
  // itself failed, and errno is kept in that case.
  if (::fstat(file, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(file);
    errno = error;
    return false;
  }
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(file, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close() may set errno, and the caller raises its OSError from it.
      const int error = errno;
      ::close(file);
      errno = error;
      return false;
    }
    bytes.append(block, static_cast<size_t>(n));
  }
  ::close(file);
  return true;
}

PyObject* finding_object(ModuleState* state, const FoundFinding& found) {
  PyObject* finding = PyStructSequence_New(state->finding_type);
  if (finding == nullptr) return nullptr;
  PyObject* items[] = {
      PyLong_FromUnsignedLong(found.line),
      PyLong_FromUnsignedLong(found.column),
      PyLong_FromUnsignedLong(found.end_line),
      PyLong_FromUnsignedLong(found.end_column),
      PyUnicode_FromString(found.error ? "error" : "warning"),
      PyUnicode_FromString(found.kind.c_str()),
      PyUnicode_DecodeUTF8(found.message.data(), static_cast<Py_ssize_t>(found.message.size()),
                           "surrogateescape")};
  bool ok = true;
  for (Py_ssize_t i = 0; i < 7; ++i) {
    if (items[i] == nullptr) ok = false;
    // Every slot is filled, with None for an item that could not be made, so that the tuple is
    // complete when it is released below; the exception of a failed item stays set. SET_ITEM takes
    // over each reference, which leaves nothing else to free.
    PyStructSequence_SET_ITEM(finding, i, items[i] == nullptr ? Py_NewRef(Py_None) : items[i]);
  }
  if (!ok) {
    Py_DECREF(finding);
    return nullptr;
  }
  return finding;
}

PyObject* check(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"source", "quick", nullptr};
  PyObject* source = nullptr;
  int quick = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$p:check", const_cast<char**>(keywords),
                                   &source, &quick)) {
    return nullptr;
  }
  std::string bytes;
  Found found;
  // The buffer test comes first, so bytes are the source itself and not a path; a file name has to
  // be given as str or os.PathLike. The content is copied because the check runs without the GIL,
  // when another thread might change a bytearray.
  if (PyObject_CheckBuffer(source)) {
    Py_buffer view;
    if (PyObject_GetBuffer(source, &view, PyBUF_SIMPLE) != 0) return nullptr;
    bytes.assign(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
    PyBuffer_Release(&view);
  } else {
    // A path: str, or what os.fspath() takes.
    PyObject* path = PyOS_FSPath(source);
    if (path == nullptr) {
      PyErr_Format(PyExc_TypeError,
                   "source must be a path (str or os.PathLike) or bytes, not %.200s",
                   Py_TYPE(source)->tp_name);
      return nullptr;
    }
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(path, &encoded)) {
      Py_DECREF(path);
      return nullptr;
    }
    bool read = false;
    const char* name = PyBytes_AS_STRING(encoded);
    {
      GilReleased released;
      read = read_whole_file(name, bytes);
    }
    Py_DECREF(encoded);
    if (!read) PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    Py_DECREF(path);
    if (!read) return nullptr;
  }
  long count = 0;
  {
    GilReleased released;
    count = quorble_check(bytes.data(), bytes.size(), quick != 0 ? QUORBLE_CHECK_QUICK : 0, nullptr,
                          keep_finding, &found);
  }
  // keep_finding() returns nothing, so the library cannot tell that a copy failed; failed has to
  // be looked at besides the count.
  if (count < 0 || found.failed) return PyErr_NoMemory();

  ModuleState* state = module_state(module);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(found.findings.size()));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < found.findings.size(); ++i) {
    PyObject* finding = finding_object(state, found.findings[i]);
    if (finding == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), finding);
  }
  return list;
}

PyMethodDef module_functions[] = {
    {"check", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(check)),
     METH_VARARGS | METH_KEYWORDS,
     "check(source, *, quick=False)\n--\n\n"
     "Check a source as quorble-check does, and return its findings: a list of Finding.\n\n"
     "source is a path (str or os.PathLike) or the source itself (bytes). A file that\n"
     "cannot be read raises the OSError that open() raises. quick=True leaves out the\n"
     "survey of the random generator's start states: it finds no name that forms across\n"
     "an insertion (join), and a template that only such a name brings in is unused."},
    {nullptr, nullptr, 0, nullptr}};

const char source_error_doc[] =
    "A source that cannot be read as templates: a ValueError.\n\n"
    "str(error) is the reader's message, as quorble-print writes it after 'SOURCE:LINE: ';\n"
    "error.line the line of the source where it stands, from 1 (0 where it names none);\n"
    "error.kind what went wrong: 'syntax', 'unexpected-end', 'unterminated-comment',\n"
    "'too-many-templates', 'too-long', 'too-many-alternatives', 'no-templates', 'memory',\n"
    "or 'empty-start' when texts are asked of a grammar whose first template has no\n"
    "alternative (message 'No templates!').";

int add_type(PyObject* module, PyTypeObject* type, const char* name) {
  return PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type));
}

// Run for each module object made from the definition. A failure returns -1 with the exception set
// and leaves the state as it is: what has already been stored there is let go by module_clear().
int module_exec(PyObject* module) {
  ModuleState* state = module_state(module);
  state->grammar_type =
      reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &grammar_spec, nullptr));
  if (state->grammar_type == nullptr) return -1;
  state->texts_type =
      reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &texts_spec, nullptr));
  if (state->texts_type == nullptr) return -1;
  // Unlike the other two this type is not tied to the module, so type_state() cannot be used on
  // it; check() gets the state from its module argument and hands it down.
  state->finding_type = PyStructSequence_NewType(&finding_desc);
  if (state->finding_type == nullptr) return -1;
  // Class attributes, for an error made by the user: raised ones have their own.
  PyObject* defaults = Py_BuildValue("{s:i,s:s}", "line", 0, "kind", "");
  if (defaults == nullptr) return -1;
  state->source_error = PyErr_NewExceptionWithDoc("quorble.SourceError", source_error_doc,
                                                  PyExc_ValueError, defaults);
  Py_DECREF(defaults);
  if (state->source_error == nullptr) return -1;
  if (add_type(module, state->grammar_type, "Grammar") < 0 ||
      add_type(module, state->texts_type, "Texts") < 0 ||
      add_type(module, state->finding_type, "Finding") < 0 ||
      PyModule_AddObjectRef(module, "SourceError", state->source_error) < 0 ||
      PyModule_AddStringConstant(module, "__version__", QUORBLE_PYTHON_VERSION) < 0) {
    return -1;
  }
  PyObject* all = Py_BuildValue("[sssss]", "Grammar", "Texts", "Finding", "SourceError", "check");
  if (all == nullptr) return -1;
  const int added = PyModule_AddObjectRef(module, "__all__", all);
  Py_DECREF(all);
  return added;
}

// The module's state refers to the types, and Grammar and Texts refer back to the module, so the
// collector can free that cycle just when it sees these references. A new object reference in
// ModuleState has to be added here and in module_clear().
int module_traverse(PyObject* module, visitproc visit, void* arg) {
  ModuleState* state = module_state(module);
  Py_VISIT(state->grammar_type);
  Py_VISIT(state->texts_type);
  Py_VISIT(state->finding_type);
  Py_VISIT(state->source_error);
  return 0;
}

// Py_CLEAR() sets each field to null before releasing it, so a second run, from module_free()
// after the collector's own call, finds nothing left to release.
int module_clear(PyObject* module) {
  ModuleState* state = module_state(module);
  Py_CLEAR(state->grammar_type);
  Py_CLEAR(state->texts_type);
  Py_CLEAR(state->finding_type);
  Py_CLEAR(state->source_error);
  return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(module_exec)},
                                   {0, nullptr}};

const char module_doc[] =
    "Random texts from a file of templates: Quorble's own engine, the very texts that\n"
    "quorble-print writes, byte for byte.\n\n"
    "    import quorble\n"
    "    g = quorble.Grammar.from_file('bestiary.txt')\n"
    "    for text in g.texts(seed='abc', n=5):\n"
    "        print(text)\n\n"
    "Grammar.from_file(), from_bytes() and from_string() read a source; Grammar.texts()\n"
    "gives its texts for a seed word (seed=) or value (seed_value=), a random one without\n"
    "either, from any start (start=), on the 64-bit generator of quorble-print --wide with\n"
    "wide=True; Grammar.all() lists every distinct text; check() finds what quorble-check\n"
    "finds. A source with an error raises SourceError, a file that cannot be opened the\n"
    "OSError that open() raises. The source format is told in quorble(5), the C library\n"
    "underneath in quorble(3).";

// A positive m_size gives each module object its own zeroed ModuleState, and the address of this
// definition is what type_state() searches by. It stands at the end, after the functions and
// tables it names.
PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "quorble",
    .m_doc = module_doc,
    .m_size = sizeof(ModuleState),
    .m_methods = module_functions,
    .m_slots = module_slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

}  // namespace

// Returns the definition rather than a finished module; the import system then creates the module
// and runs module_exec() from the slots, for each module object it makes.
PyMODINIT_FUNC PyInit_quorble(void) { return PyModuleDef_Init(&module_def); }
