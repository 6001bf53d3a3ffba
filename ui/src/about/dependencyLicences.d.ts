declare module 'virtual:dependency-licences' {
  const entries: { name: string; version: string; license: string; repository: string | null; licenseText: string; ecosystem: 'npm' }[];
  export default entries;
}
