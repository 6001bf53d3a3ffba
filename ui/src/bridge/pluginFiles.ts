// The file operations of fileAccess inside a plug-in. Projects live in the
// plug-in's project store (the Tessiro folder of Documents), named by their
// file name; other files leave through the plug-in's save dialog, and a
// project comes in through its open dialog.
import { FileOpenError, baseName, fileErrorText, isMissing, openErrorText, uniqueNameInFolder, type ProjectFilePick, type SaveRequest, type SaveResult } from './fileAccess';
import { pluginImportProject, pluginProjectList, pluginProjectRead, pluginProjectWrite, pluginSaveFile } from './pluginBridge';

const PROJECT_EXTENSIONS = ['.tsr', '.qvz'];

const dotted = (extension: string) => (extension.startsWith('.') ? extension : `.${extension}`).toLowerCase();

function withExtension(name: string, extension: string): string {
  return name.toLowerCase().endsWith(dotted(extension)) ? name : `${name}${dotted(extension)}`;
}

export async function pluginSaveWithDialog(request: SaveRequest): Promise<SaveResult> {
  if (dotted(request.extension) === '.tsr') {
    let name = request.currentPath ?? withExtension(request.suggestedName, '.tsr');
    try {
      if (!request.currentPath && request.autoNumberIfExists) {
        const taken = new Set((await pluginProjectList()).map((p) => p.file.toLowerCase()));
        name = await uniqueNameInFolder(name, '', async (path) => taken.has(baseName(path).toLowerCase()));
      }
      await pluginProjectWrite(name, request.bytes);
      return { success: true, path: name };
    } catch (error) {
      return { success: false, error: fileErrorText(error, name, 'save') };
    }
  }
  const saved = await pluginSaveFile(withExtension(request.suggestedName, request.extension), request.bytes);
  if (saved.saved) return { success: true };
  return saved.error ? { success: false, error: saved.error } : { success: false, cancelled: true };
}

/** A project from the plug-in's open dialog; other kinds have no native dialog here (null: the page's own picker). */
export async function pluginOpenWithDialog(extensions: string[]): Promise<ProjectFilePick | null | undefined> {
  if (!extensions.some((e) => PROJECT_EXTENSIONS.includes(dotted(e)))) return undefined;
  let picked: Awaited<ReturnType<typeof pluginImportProject>>;
  try {
    picked = await pluginImportProject();
  } catch (error) {
    const file = (error as { file?: unknown }).file;
    throw new FileOpenError(openErrorText(error, typeof file === 'string' ? file : 'Project.tsr'), false);
  }
  return picked ? { document: picked.document, name: picked.name } : null;
}

/** A project of the store by its file name (the path the page keeps for it). */
export async function pluginOpenAtPath(path: string): Promise<ProjectFilePick> {
  try {
    return { document: await pluginProjectRead(path), name: baseName(path), path };
  } catch (error) {
    throw new FileOpenError(openErrorText(error, path), isMissing(error));
  }
}
