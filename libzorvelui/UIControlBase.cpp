// The skinned controls: built out with the control base, dialog base and control classes.
