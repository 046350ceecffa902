/* A client of the Brindle component written in plain C, as an outside COM client would be: it
 * registers the test copy of the library, creates the object by ProgID, calls ProcessXMLObjects
 * through the table of functions and through IDispatch::Invoke, checks the result texts,
 * releases everything, sees the library become unloadable, and unregisters it. */

#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "deploy/component/BrindleInterfaces.h"

/* A failed check is counted and the run goes on, so one run can report several failures; main
   turns a nonzero count into exit code 1. */
static int failures = 0;

/* The condition is evaluated once, so it may have side effects, as the final Release in main does.
   The do-while makes the macro a single statement. */
#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

/* The call runs once and its result is kept in hr_ for both the comparison and the message. The
   expected value is evaluated again when a failure is printed, so it should have no side effects. */
#define CHECK_HR(call, expected)                                                                \
    do {                                                                                        \
        HRESULT hr_ = (call);                                                                   \
        if (hr_ != (expected)) {                                                                \
            fprintf(stderr, "%s:%d: %s returned 0x%08X, expected 0x%08X\n", __FILE__, __LINE__, \
                    #call, (unsigned)hr_, (unsigned)(expected));                                \
            ++failures;                                                                         \
        }                                                                                       \
    } while (0)

/* Compares a BSTR with UTF-8 text and frees it. */
static void CheckText(BSTR text, const char* expected, int line) {
    char* utf8 = ComBstrToUtf8(text);
    /* A null conversion counts as a failure and never reaches strcmp. The line comes from the
       caller, so the message points at the call in main rather than here. */
    if (utf8 == NULL || strcmp(utf8, expected) != 0) {
        fprintf(stderr, "%s:%d: result \"%s\", expected \"%s\"\n", __FILE__, line,
                utf8 ? utf8 : "(null)", expected);
        ++failures;
    }
    free(utf8);
    SysFreeString(text);
}

/* Mode "w" replaces whatever an earlier step wrote, and closing the file flushes the text before
   the component is called. */
static void WriteFile(const char* path, const char* text) {
    FILE* file = fopen(path, "w");
    CHECK(file != NULL);
    if (file != NULL) {
        fputs(text, file);
        fclose(file);
    }
}

/* The library is opened for this one call and closed again, so registering leaves no reference
   that would upset the later unload checks. */
static HRESULT CallEntryPoint(const char* name) {
    void* library = dlopen(BRINDLE_TEST_COMPONENT, RTLD_NOW | RTLD_LOCAL);
    CHECK(library != NULL);
    if (library == NULL) {
        return E_FAIL;
    }
    LPFNREGISTERSERVER entry = (LPFNREGISTERSERVER)dlsym(library, name);
    HRESULT hr = entry != NULL ? entry() : E_FAIL;
    dlclose(library);
    return hr;
}

/* Whether the component says it may be unloaded; the library must be loaded already. */
static HRESULT CanUnloadNow(void) {
    /* RTLD_NOLOAD yields a handle only if the library is already resident, but that handle still
       counts as a reference. Without the dlclose below, this question would itself keep the
       library loaded. */
    void* library = dlopen(BRINDLE_TEST_COMPONENT, RTLD_NOW | RTLD_NOLOAD);
    if (library == NULL) {
        return E_FAIL;
    }
    LPFNCANUNLOADNOW entry = (LPFNCANUNLOADNOW)dlsym(library, "DllCanUnloadNow");
    HRESULT hr = entry != NULL ? entry() : E_FAIL;
    dlclose(library);
    return hr;
}

static int IsLoaded(void) {
    void* library = dlopen(BRINDLE_TEST_COMPONENT, RTLD_NOW | RTLD_NOLOAD);
    if (library != NULL) {
        dlclose(library);
    }
    /* The pointer is only compared with null here; the handle was already given back. */
    return library != NULL;
}

/* The arguments of one call: an empty server list and a login of one element each. */
typedef struct Arguments {
    /* Each VARIANT owns its array, so whatever MakeArguments fills has to end in ClearArguments. */
    VARIANT servers;
    VARIANT users;
    VARIANT passwords;
} Arguments;

static void PutText(SAFEARRAY* array, LONG index, const char* text) {
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_BSTR;
    element.bstrVal = ComBstrFromUtf8(text);
    /* SafeArrayPutElement stores a copy of the VARIANT, text included, so the local element still
       owns its own BSTR and is cleared afterwards. */
    CHECK_HR(SafeArrayPutElement(array, &index, &element), S_OK);
    VariantClear(&element);
}

static void MakeArguments(Arguments* arguments) {
    VariantInit(&arguments->servers);
    arguments->servers.vt = VT_ARRAY | VT_VARIANT;
    /* Lower bound 0 and count 0 give an array that exists but has no elements, which is not the
       same as a null array pointer. */
    arguments->servers.parray = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    VariantInit(&arguments->users);
    arguments->users.vt = VT_ARRAY | VT_VARIANT;
    arguments->users.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    PutText(arguments->users.parray, 0, "deployer");
    VariantInit(&arguments->passwords);
    arguments->passwords.vt = VT_ARRAY | VT_VARIANT;
    arguments->passwords.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    PutText(arguments->passwords.parray, 0, "secret");
}

/* VariantClear destroys the array together with its elements. It refuses an array that is still
   locked, so S_OK also shows that the call left no lock behind. */
static void ClearArguments(Arguments* arguments) {
    CHECK_HR(VariantClear(&arguments->servers), S_OK);
    CHECK_HR(VariantClear(&arguments->users), S_OK);
    CHECK_HR(VariantClear(&arguments->passwords), S_OK);
}

/* Arguments are built afresh for each call, since the component receives them by pointer. The
   result text belongs to the caller, and CheckText frees it. */
static void CallThroughVtable(_GenerateObjects* object, const char* expected, int line) {
    Arguments arguments;
    MakeArguments(&arguments);
    BSTR result = NULL;
    CHECK_HR(object->lpVtbl->ProcessXMLObjects(object, &arguments.servers, &arguments.users,
                                               &arguments.passwords, &result),
             S_OK);
    CheckText(result, expected, line);
    ClearArguments(&arguments);
}

static void CallThroughDispatch(IDispatch* dispatch, const char* expected, int line) {
    /* The lower-case spelling shows that the lookup ignores case. It is a local array because
       LPOLESTR points to writable characters. */
    OLECHAR name[] = u"processxmlobjects";
    LPOLESTR names[] = {name};
    /* Starting from DISPID_UNKNOWN keeps a lookup that wrote nothing from passing the check below. */
    DISPID dispid = DISPID_UNKNOWN;
    CHECK_HR(dispatch->lpVtbl->GetIDsOfNames(dispatch, &IID_NULL, names, 1, 0, &dispid), S_OK);
    CHECK(dispid == DISPID_ProcessXMLObjects);

    Arguments arguments;
    MakeArguments(&arguments);
    /* The arguments go last first, each by reference as automation clients pass [in, out]. */
    VARIANTARG passed[3];
    /* Slot 0 holds the last parameter: passwords, then users, then servers in slot 2. */
    VARIANT* order[3] = {&arguments.passwords, &arguments.users, &arguments.servers};
    for (int i = 0; i < 3; ++i) {
        VariantInit(&passed[i]);
        passed[i].vt = VT_VARIANT | VT_BYREF;
        /* The slots only point into arguments and own nothing, so they are not cleared themselves;
           ClearArguments frees each array once. */
        passed[i].pvarVal = order[i];
    }
    DISPPARAMS parameters = {passed, NULL, 3, 0};
    VARIANT result;
    VariantInit(&result);
    UINT argumentError = 0;
    CHECK_HR(dispatch->lpVtbl->Invoke(dispatch, dispid, &IID_NULL, 0, DISPATCH_METHOD, &parameters,
                                      &result, NULL, &argumentError),
             S_OK);
    CHECK(result.vt == VT_BSTR);
    if (result.vt == VT_BSTR) {
        CheckText(result.bstrVal, expected, line);
    }

    /* Calls that automation refuses before the method runs. */
    parameters.cArgs = 2;
    CHECK_HR(dispatch->lpVtbl->Invoke(dispatch, dispid, &IID_NULL, 0, DISPATCH_METHOD, &parameters,
                                      &result, NULL, &argumentError),
             DISP_E_BADPARAMCOUNT);
    /* The count is restored so that the unknown id 99 is the only thing wrong with the next call. */
    parameters.cArgs = 3;
    CHECK_HR(dispatch->lpVtbl->Invoke(dispatch, 99, &IID_NULL, 0, DISPATCH_METHOD, &parameters,
                                      &result, NULL, &argumentError),
             DISP_E_MEMBERNOTFOUND);
    ClearArguments(&arguments);
}

int main(void) {
    const char* registry = BRINDLE_TEST_REGISTRY;
    /* This has to come before the first registry access, so that registering and looking up
       classes use the test's own file. */
    setenv("COMLITE_REGISTRY", registry, 1);
    /* Another class's entry, which unregistering Brindle must leave alone. */
    WriteFile(registry, "{\"Other.Class\\\\CLSID\": \"{11111111-2222-3333-0404-050505050505}\"}\n");
    /* A file left by an earlier run would break the first calls, which expect the empty text. */
    remove(BRINDLE_TEST_DESCRIPTION_FILE);

    CHECK_HR(CallEntryPoint("DllRegisterServer"), S_OK);
    CHECK(!IsLoaded());

    CHECK_HR(CoInitialize(NULL), S_OK);
    CLSID clsid;
    CHECK_HR(CLSIDFromProgID(u"Brindle.GenerateObjects", &clsid), S_OK);
    CHECK(IsEqualCLSID(&clsid, &CLSID_GenerateObjects));

    _GenerateObjects* object = NULL;
    CHECK_HR(CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID__GenerateObjects,
                              (void**)&object),
             S_OK);
    /* Later steps use the object without checking it, so this failure ends the run at once instead
       of only being counted. */
    if (object == NULL) {
        fprintf(stderr, "no object; giving up\n");
        return 1;
    }
    CHECK_HR(CanUnloadNow(), S_FALSE);

    IDispatch* dispatch = NULL;
    CHECK_HR(object->lpVtbl->QueryInterface(object, &IID_IDispatch, (void**)&dispatch), S_OK);
    IUnknown* unknown = NULL;
    CHECK_HR(object->lpVtbl->QueryInterface(object, &IID_IUnknown, (void**)&unknown), S_OK);
    /* COM's identity rule compares IUnknown pointers only; this check is stricter and wants the
       object's main interface at the same address. */
    CHECK((void*)unknown == (void*)object);
    IClassFactory* notThere = NULL;
    CHECK_HR(object->lpVtbl->QueryInterface(object, &IID_IClassFactory, (void**)&notThere),
             E_NOINTERFACE);
    CHECK(notThere == NULL);

    /* No description file: an unusable file gives the empty text. */
    CallThroughVtable(object, "", __LINE__);
    CallThroughDispatch(dispatch, "", __LINE__);

    /* A usable file and no servers: Success. */
    WriteFile(BRINDLE_TEST_DESCRIPTION_FILE, "<Objects/>\n");
    CallThroughVtable(object, "Success", __LINE__);
    CallThroughDispatch(dispatch, "Success", __LINE__);

    /* The plain C entry point runs the same code. */
    void* library = dlopen(BRINDLE_TEST_COMPONENT, RTLD_NOW | RTLD_NOLOAD);
    /* CoCreateInstance has already loaded the library, so this handle refers to the same copy that
       serves the object. */
    CHECK(library != NULL);
    if (library != NULL) {
        /* ISO C defines no conversion from void* to a function pointer, so the addresses from
           dlsym are stored through a void** view of each variable. */
        char* (*process)(const char* const*, size_t, const char*, const char*) = NULL;
        void (*release)(char*) = NULL;
        *(void**)&process = dlsym(library, "brindle_process_xml_objects");
        *(void**)&release = dlsym(library, "brindle_free");
        CHECK(process != NULL && release != NULL);
        if (process != NULL && release != NULL) {
            /* A null array with count 0 is the empty server list. The returned text goes back
               through the library's own release function, not through free. */
            char* plain = process(NULL, 0, "deployer", "secret");
            CHECK(plain != NULL && strcmp(plain, "Success") == 0);
            release(plain);
        }
        dlclose(library);
    }

    /* An argument rule's failure is the result text, and the call still succeeds. */
    {
        Arguments arguments;
        MakeArguments(&arguments);
        /* The array must be freed while vt still says it is one; once vt is overwritten, nothing
           would release it. ClearArguments later finds a plain integer, which needs no freeing. */
        CHECK_HR(VariantClear(&arguments.servers), S_OK);
        arguments.servers.vt = VT_I4;
        arguments.servers.lVal = 3;
        BSTR result = NULL;
        CHECK_HR(object->lpVtbl->ProcessXMLObjects(object, &arguments.servers, &arguments.users,
                                                   &arguments.passwords, &result),
                 S_OK);
        CheckText(result, "Servers must be an array, but holds a 32-bit integer (VT_I4)", __LINE__);
        ClearArguments(&arguments);
    }

    /* A file that is not well-formed is unusable again. */
    WriteFile(BRINDLE_TEST_DESCRIPTION_FILE, "<Objects>\n");
    /* The same object answered Success a moment ago, so the file is read again on each call. */
    CallThroughVtable(object, "", __LINE__);

    /* These two references came from QueryInterface. Once they are gone, the one from
       CoCreateInstance still keeps the library busy. */
    unknown->lpVtbl->Release(unknown);
    dispatch->lpVtbl->Release(dispatch);
    CHECK_HR(CanUnloadNow(), S_FALSE);
    /* Reaching zero shows that the calls above left no extra reference on the object. */
    CHECK(object->lpVtbl->Release(object) == 0);
    CHECK_HR(CanUnloadNow(), S_OK);

    /* A client lock keeps the library even without objects. */
    IClassFactory* factory = NULL;
    CHECK_HR(
        CoGetClassObject(&clsid, CLSCTX_INPROC_SERVER, NULL, &IID_IClassFactory, (void**)&factory),
        S_OK);
    if (factory != NULL) {
        IUnknown* aggregate = NULL;
        /* The factory serves merely as some non-null outer object; the class must refuse
           aggregation whichever one is passed. */
        CHECK_HR(factory->lpVtbl->CreateInstance(factory, (IUnknown*)factory, &IID_IUnknown,
                                                 (void**)&aggregate),
                 CLASS_E_NOAGGREGATION);
        CHECK_HR(factory->lpVtbl->LockServer(factory, TRUE), S_OK);
        /* With the factory released, the lock alone accounts for the S_FALSE that follows. */
        factory->lpVtbl->Release(factory);
        CHECK_HR(CanUnloadNow(), S_FALSE);
        /* COM unloads only libraries that answer S_OK to DllCanUnloadNow, so this one has to stay. */
        CoFreeUnusedLibraries();
        CHECK(IsLoaded());
        CHECK_HR(CoGetClassObject(&clsid, CLSCTX_INPROC_SERVER, NULL, &IID_IClassFactory,
                                  (void**)&factory),
                 S_OK);
        /* The lock belongs to the library and not to one factory pointer, so a newly fetched
           factory can undo it. */
        CHECK_HR(factory->lpVtbl->LockServer(factory, FALSE), S_OK);
        factory->lpVtbl->Release(factory);
        CHECK_HR(CanUnloadNow(), S_OK);
    }

    /* The last CoUninitialize unloads the library that may go. */
    CoUninitialize();
    /* This holds only if every dlopen above was matched by a dlclose. */
    CHECK(!IsLoaded());

    CHECK_HR(CallEntryPoint("DllUnregisterServer"), S_OK);
    CHECK_HR(CoInitialize(NULL), S_OK);
    CHECK_HR(CLSIDFromProgID(u"Brindle.GenerateObjects", &clsid), CO_E_CLASSSTRING);
    /* Creating by CLSID bypasses the ProgID, so this checks that the class entry is gone as well
       as the name. */
    CHECK_HR(CoCreateInstance(&CLSID_GenerateObjects, NULL, CLSCTX_INPROC_SERVER, &IID_IUnknown,
                              (void**)&unknown),
             REGDB_E_CLASSNOTREG);
    CLSID other;
    /* Only the mapping from ProgID to CLSID is read, so no such class has to exist. */
    CHECK_HR(CLSIDFromProgID(u"Other.Class", &other), S_OK);
    CoUninitialize();

    remove(BRINDLE_TEST_DESCRIPTION_FILE);
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    puts("all checks passed");
    return 0;
}
