Scriptname VEL_PlayerInventoryHook Hidden
{Small named values attached to forms, kept by Vellum-VR. A field lives from SetInt or SetBool
until RemoveField, RemoveAllFields, the deletion of its form, or the loading of another save (or a
new game); every save keeps all fields, and loading it brings them back on the same forms, also
after a load-order change. Fields of forms whose mod is gone are dropped.
A None form is ignored: setters and removers do nothing, getters return the default.
The Bool field "vellum/newItem" on an item's base form is the new-item mark of inventory menus.}

; Stores an integer field of a form.
Function SetInt(Form akForm, String asField, Int aiValue) global native

; The integer field of a form, or aiDefault when the form has none.
Int Function GetInt(Form akForm, String asField, Int aiDefault) global native

; Stores a boolean field of a form.
Function SetBool(Form akForm, String asField, Bool abValue) global native

; The boolean field of a form, or abDefault when the form has none.
Bool Function GetBool(Form akForm, String asField, Bool abDefault) global native

; Removes one field of a form.
Function RemoveField(Form akForm, String asField) global native

; Removes every field of a form.
Function RemoveAllFields(Form akForm) global native
