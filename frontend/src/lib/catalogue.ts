/** The mark of an installed model or pack that its catalogue does not list (or could not be read). */
export const NOT_IN_CATALOGUE = 'Not in the catalogue';
